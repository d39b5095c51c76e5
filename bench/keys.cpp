// How fast the key decoder takes typed input: plain letters, and editing keys
// in xterm's and rxvt's forms with the terminal's answers among them, through
// the trie built once from each entry.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "terminal/key_decoder.h"

namespace talvorin {
namespace {

// Typing as it comes: words, accented letters, cursor and editing keys.
std::string TypedInput(const char* home, const char* erase, const char* word_left)
{
    std::string one = std::string("Gold ring \xc3\xa9t\xc3\xa9 ") + home + "X" + erase + word_left + "12-15-92\r";
    std::string all;
    while (all.size() < 64 * 1024) all += one;
    return all;
}

void DecodeInput(benchmark::State& state, const char* term, const std::string& input, bool with_answers)
{
    const KeyDecoder prototype = MakeKeyDecoder(term);
    std::vector<Key> keys;
    keys.reserve(input.size());
    size_t decoded = 0;
    for (auto _ : state) {
        KeyDecoder decoder = prototype;
        if (with_answers) NoteQuerySent(decoder);
        keys.clear();
        FeedKeyBytes(decoder, input, keys);
        FlushKeyBytes(decoder, keys);
        decoded += keys.size();
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
    state.counters["keys_per_iteration"] = static_cast<double>(decoded) / static_cast<double>(state.iterations());
}

void BM_DecodeLetters(benchmark::State& state)
{
    DecodeInput(state, "xterm-256color", std::string(64 * 1024, 'a'), false);
}
BENCHMARK(BM_DecodeLetters);

void BM_DecodeXtermTyping(benchmark::State& state)
{
    DecodeInput(state, "xterm-256color", TypedInput("\x1b[1;2H", "\x1b[3;2~", "\x1b[1;5D"), false);
}
BENCHMARK(BM_DecodeXtermTyping);

void BM_DecodeRxvtTyping(benchmark::State& state)
{
    DecodeInput(state, "rxvt", TypedInput("\x1b[7$", "\x1b[3$", "\x1bOd"), false);
}
BENCHMARK(BM_DecodeRxvtTyping);

// A position report and an attributes answer in the middle of the typing.
void BM_DecodeTypingWithAnswers(benchmark::State& state)
{
    std::string input = TypedInput("\x1b[1;2H", "\x1b[3;2~", "\x1b[1;5D");
    input.insert(input.size() / 2, "\x1b[14;1R\x1b[?1;2c");
    DecodeInput(state, "xterm-256color", input, true);
}
BENCHMARK(BM_DecodeTypingWithAnswers);

// Building the trie of an entry: once a run.
void BM_BuildKeyTrie(benchmark::State& state)
{
    const std::vector<KeySequence> strings = TerminfoKeySequences("xterm-256color");
    for (auto _ : state) benchmark::DoNotOptimize(BuildKeyTrie(strings));
    state.counters["key_strings"] = static_cast<double>(strings.size());
}
BENCHMARK(BM_BuildKeyTrie);

}  // namespace
}  // namespace talvorin

BENCHMARK_MAIN();
