// Stand-ins below the console: a keyboard that plays a script of keys, a
// display that records what it is shown, and helpers to read the cell buffer.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/display.h"
#include "console/keyboard.h"

namespace talvorin::testing {

// One key per character code.
std::vector<Key> CharKeys(std::string_view chars);

// Keys come in batches. The keys typed before the first Later() are waiting
// already when the program starts; each batch begun by Later() arrives only
// when the program waits for a key (ReadKey or WaitForPress) after everything
// before it has been read. KeyWaiting is true while keys that have arrived
// remain. Once the script is used up ReadKey gives EndOfInput.
class ScriptedKeyboard : public Keyboard {
public:
    ScriptedKeyboard() = default;
    explicit ScriptedKeyboard(std::vector<Key> keys) { Type(std::move(keys)); }
    explicit ScriptedKeyboard(std::string_view chars) { Type(chars); }

    // Adds keys to the batch being written: typed ahead together with it.
    ScriptedKeyboard& Type(std::vector<Key> keys);
    ScriptedKeyboard& Type(Key key) { return Type(std::vector<Key>{key}); }
    ScriptedKeyboard& Type(std::string_view chars) { return Type(CharKeys(chars)); }

    // Begins a new batch: the keys typed from now on arrive later.
    ScriptedKeyboard& Later();

    // Each character in a batch of its own, as typed slowly.
    ScriptedKeyboard& TypeSlowly(std::string_view chars);

    Key ReadKey() override;
    bool KeyWaiting() override { return !waiting_.empty(); }
    void DiscardKeys() override;
    bool WaitForPress(int64_t deadline_ns) override;

    // Keys of the script not yet read (waiting or still to arrive).
    size_t remaining() const;

    int reads = 0;                  // ReadKey calls, those past the end included
    int discards = 0;               // DiscardKeys calls
    size_t keys_discarded = 0;
    std::vector<int64_t> deadlines;  // every WaitForPress deadline, in order
    std::function<void()> on_wait;   // called at the start of every ReadKey and WaitForPress

private:
    bool Arrive();

    std::deque<Key> waiting_;
    std::deque<std::deque<Key>> later_;
};

struct ShownFrame {
    std::array<uint8_t, kCellBufferBytes> cells{};
    int cursor_row = 1;
    int cursor_column = 1;
    bool cursor_shown = false;
    CursorShape cursor_shape = CursorShape::Underline;
    uint32_t scrolls = 0;
    int bells_before = 0;  // bells sounded before this frame was shown
};

// Records every frame shown and adopted, the bells and the redirected output.
class RecordingDisplay : public Display {
public:
    void Show(const DisplayFrame& frame) override
    {
        ++shows;
        if (keep_frames) frames.push_back(Copy(frame));
    }
    void Bell() override { ++bells; }
    void WriteOutput(const uint8_t* bytes, size_t count) override;
    void Adopt(const DisplayFrame& frame) override { adopted.push_back(Copy(frame)); }

    const ShownFrame& last() const { return frames.back(); }

    bool keep_frames = true;  // false: only count them (long runs)
    size_t shows = 0;
    std::vector<ShownFrame> frames;
    std::vector<ShownFrame> adopted;
    int bells = 0;
    std::string output;

private:
    ShownFrame Copy(const DisplayFrame& frame) const;
};

// A console on a blank screen (spaces in 0x07, cursor at row 1, column 1)
// with the given keyboard and display, either of which may be null.
Console MakeConsole(Keyboard* keyboard, Display* display);

// `count` character bytes from (row, column) on, in reading order.
std::string ScreenChars(const ScreenState& screen, int row, int column, int count);
std::string RowChars(const ScreenState& screen, int row);
uint8_t AttributeAt(const ScreenState& screen, int row, int column);

// Gives every cell a character and an attribute of its own (from `seed`), so
// that tests can tell which cells an operation changed.
void FillPattern(ScreenState& screen, uint8_t seed = 0);

}  // namespace talvorin::testing
