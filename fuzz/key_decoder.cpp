// Random terminal input in random pieces: the decoder must never crash, never
// make a key with an impossible field, and give the same keys and terminal
// answers however the input is cut into reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "support/split_key_feeds.h"
#include "terminal/key_decoder.h"

namespace {

using talvorin::Key;
using talvorin::KeyKind;
using talvorin::KeyName;

void Check(bool ok)
{
    if (!ok) std::abort();
}

void CheckKey(const Key& key)
{
    constexpr uint8_t kAllMods = talvorin::kModShift | talvorin::kModCtrl | talvorin::kModAlt;
    switch (key.kind) {
    case KeyKind::Char:
        Check(key.name == KeyName::None && key.function == 0 && key.mods == 0);
        break;
    case KeyKind::Named:
        Check((key.mods & ~kAllMods) == 0);
        if (key.name == KeyName::Function) {
            Check(key.function >= 1 && key.function <= 12 && key.code == 0);
        } else if (key.name == KeyName::Alt) {
            Check(key.code < 128 && key.code != 27 && key.function == 0 && key.mods == talvorin::kModAlt);
        } else {
            Check(key.name != KeyName::None && key.name <= KeyName::BackTab && key.function == 0 && key.code == 0);
        }
        break;
    case KeyKind::Refused:
        Check(key.name == KeyName::None && key.code == 0 && key.function == 0 && key.mods == 0);
        break;
    default:
        Check(false);  // the decoder never makes a break or an end of input
    }
}

const talvorin::KeyDecoder& Prototype(uint8_t which)
{
    static const talvorin::KeyDecoder decoders[] = {
        talvorin::MakeKeyDecoder("xterm-256color"),
        talvorin::MakeKeyDecoder("linux"),
        talvorin::MakeKeyDecoder(nullptr),
    };
    return decoders[which % 3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    // First byte: the terminal and the queries open (the second of them asks
    // for the cursor style and two positions too); second: the seed of the
    // cuts; the rest is input.
    talvorin::KeyDecoder prototype = Prototype(data[0]);
    for (int q = 0; q < (data[0] >> 6); ++q)
        talvorin::NoteQuerySent(prototype, talvorin::TerminalQuery{q == 1 ? 2 : 1, q == 1});
    uint32_t seed = data[1] * 2654435761u + 1;
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);

    const talvorin::testing::DecodedInput whole = talvorin::testing::DecodeInPieces(prototype, input, {});
    Check(!whole.pending);
    for (const Key& key : whole.keys) CheckKey(key);

    std::vector<size_t> pieces;
    for (size_t at = 0; at < input.size();) {
        seed = seed * 1103515245u + 12345u;
        pieces.push_back((seed >> 16) % 9);  // empty pieces too
        at += pieces.back();
    }
    Check(talvorin::testing::SplitFeedGivesTheSameKeys(prototype, input, pieces));
    for (const talvorin::OpenQuery& query : whole.open_queries)
        Check(query.positions_left >= 0 && query.positions_left <= query.positions_asked);
    return 0;
}
