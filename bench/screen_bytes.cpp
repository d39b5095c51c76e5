// Bytes the real screens cost on each kind of terminal: the title and the
// shipped entry form run through the console and the renderer, keys typed
// into the date answer, and the change from the title to the form against
// one whole repaint of the form, and the whole entry against xterm-256color's.
// The figures are the counters; the time is that of one whole run of the
// title and one entry.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "flow/screens.h"
#include "support/image_folder.h"
#include "terminal/render.h"

namespace talvorin {
namespace {

// Shows every frame through a renderer and counts the bytes it sends.
class CountingDisplay : public Display {
public:
    explicit CountingDisplay(const TerminalCaps& caps) : renderer_(caps) {}
    void Show(const DisplayFrame& frame) override
    {
        bytes += renderer_.Show(frame).size();
        last = frame;
        std::memcpy(cells.data(), frame.cells, cells.size());
        last.cells = cells.data();
    }
    void Bell() override { bytes += renderer_.Bell().size(); }
    void WriteOutput(const uint8_t*, size_t) override {}
    void Adopt(const DisplayFrame& frame) override { renderer_.Adopt(frame); }

    size_t bytes = 0;
    DisplayFrame last;
    std::array<uint8_t, kCellBufferBytes> cells{};

private:
    Renderer renderer_;
};

// Plays a script of keys, one at a time, and notes how many bytes the display
// had sent when each key was asked for: the bytes between two reads are the
// cost of the key read first.
class CountingKeyboard : public Keyboard {
public:
    CountingKeyboard(std::vector<Key> script, const CountingDisplay& display)
        : script_(std::move(script)), display_(display)
    {
    }
    Key ReadKey() override
    {
        marks.push_back(display_.bytes);
        frames.push_back(display_.last);
        return next_ < script_.size() ? script_[next_++] : Key::Of(KeyKind::EndOfInput);
    }
    bool KeyWaiting() override { return false; }
    void DiscardKeys() override {}
    bool WaitForPress(int64_t) override
    {
        marks.push_back(display_.bytes);
        frames.push_back(display_.last);
        return true;  // the next key of the script is pressed at once
    }

    std::vector<size_t> marks;  // display bytes at every read and every pause
    std::vector<DisplayFrame> frames;

private:
    std::vector<Key> script_;
    size_t next_ = 0;
    const CountingDisplay& display_;
};

struct Step {
    const char* name;  // "" for keys that are not reported
    Key key;
};

Key Ch(uint8_t code) { return Key::Character(code); }
Key Named(KeyName name, uint8_t mods = kModNone) { return Key::Named(name, mods); }

// The date answer typed as "Gold ring" and "é", then edited; the other three
// answers one letter each. Each named step is a counter.
const std::vector<Step>& DateSteps()
{
    static const std::vector<Step> steps = {
        {"", Key::FunctionKey(1)},  // ends the title pause; nothing in an answer
        {"", Ch('G')},  {"", Ch('o')}, {"", Ch('l')}, {"", Ch('d')}, {"", Ch(' ')},
        {"", Ch('r')},  {"", Ch('i')}, {"", Ch('n')},
        {"ascii_key", Ch('g')},
        {"e_acute", Ch(0x82)},
        {"backspace", Ch(8)},
        {"left", Named(KeyName::Left)},
        {"right", Named(KeyName::Right)},
        {"word_left", Named(KeyName::Left, kModCtrl)},
        {"word_left_again", Named(KeyName::Left, kModCtrl)},
        {"word_right", Named(KeyName::Right, kModCtrl)},
        {"home", Named(KeyName::Home)},
        {"end", Named(KeyName::End)},
        {"", Ch(13)},
        {"", Ch('A')}, {"", Ch(13)}, {"", Ch('B')}, {"", Ch(13)}, {"", Ch('C')}, {"", Ch(13)},
        {"", Ch(' ')},  // ends the confirmation pause
    };
    return steps;
}

// The screen images' folder as the current one, for the log the entry appends to.
class RunFolder {
public:
    RunFolder() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(images_.path()); }
    ~RunFolder() { std::filesystem::current_path(previous_); }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

private:
    ImageFolder images_;
    std::filesystem::path previous_;
};

// The figures of one run of the title and one entry on `term`: the steps
// named in DateSteps, the title to the form, a whole repaint of the form and
// the whole entry (every byte from the title's clear to the erased
// confirmation line).
std::map<std::string, double> EntryFigures(const char* term)
{
    TerminalCaps caps;
    LoadTerminalCaps(term, true, caps);
    std::vector<Key> script;
    for (const Step& step : DateSteps()) script.push_back(step.key);

    CountingDisplay display(caps);
    CountingKeyboard keyboard(script, display);
    Console console;
    console.display = &display;
    console.keyboard = &keyboard;
    StartConsole(console, 1, 1);
    ShowTitle(console);  // ends at its pause: marks[0]
    EntryForm(console);

    std::map<std::string, double> figures;
    // marks[0] the title pause, marks[1] the first read of the date answer.
    const std::vector<size_t>& marks = keyboard.marks;
    figures["title_to_form"] = static_cast<double>(marks[1] - marks[0]);
    figures["form_repaint"] = static_cast<double>(Renderer(caps).Repaint(keyboard.frames[1]).size());
    for (size_t i = 0; i < DateSteps().size() && i + 2 < marks.size(); ++i) {
        const Step& step = DateSteps()[i];
        if (*step.name != '\0') figures[step.name] = static_cast<double>(marks[i + 2] - marks[i + 1]);
    }
    figures["whole_entry"] = static_cast<double>(display.bytes);
    return figures;
}

// The figures of `term`, and its whole entry against xterm-256color's.
void BM_ShippedScreens(benchmark::State& state, const char* term)
{
    RunFolder folder;
    std::map<std::string, double> figures;
    for (auto _ : state) figures = EntryFigures(term);
    figures["entry_vs_xterm_256color"] = figures["whole_entry"] / EntryFigures("xterm-256color")["whole_entry"];
    for (const auto& [name, value] : figures) state.counters[name] = value;
}
BENCHMARK_CAPTURE(BM_ShippedScreens, xterm_256color, "xterm-256color");
BENCHMARK_CAPTURE(BM_ShippedScreens, xterm, "xterm");
BENCHMARK_CAPTURE(BM_ShippedScreens, tmux_256color, "tmux-256color");
BENCHMARK_CAPTURE(BM_ShippedScreens, screen_256color, "screen-256color");
BENCHMARK_CAPTURE(BM_ShippedScreens, linux, "linux");
BENCHMARK_CAPTURE(BM_ShippedScreens, vt100, "vt100");
BENCHMARK_CAPTURE(BM_ShippedScreens, vt220, "vt220");

}  // namespace
}  // namespace talvorin

BENCHMARK_MAIN();
