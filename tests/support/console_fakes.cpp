// The scripted keyboard, the recording display and the readers of the cell buffer.
#include "support/console_fakes.h"

#include <algorithm>

namespace talvorin::testing {

// Plays scripted keys to a console and keeps copies of the frames it shows. Batches wait in later_
// until ReadKey runs dry or WaitForPress is called; Arrive then moves one into waiting_, where
// ReadKey takes its keys. The screen readers turn a 1-based row and column into an offset of two
// bytes a cell, so row 1, column 3 has its character at 4 and its attribute at 5.
std::vector<Key> CharKeys(std::string_view chars)
{
    std::vector<Key> keys;
    keys.reserve(chars.size());
    for (const char c : chars) keys.push_back(Key::Character(static_cast<uint8_t>(c)));
    return keys;
}

ScriptedKeyboard& ScriptedKeyboard::Type(std::vector<Key> keys)
{
    // With no later batch left, the keys count as arrived at once.
    std::deque<Key>& batch = later_.empty() ? waiting_ : later_.back();
    batch.insert(batch.end(), keys.begin(), keys.end());
    return *this;
}

ScriptedKeyboard& ScriptedKeyboard::Later()
{
    later_.emplace_back();
    return *this;
}

ScriptedKeyboard& ScriptedKeyboard::TypeSlowly(std::string_view chars)
{
    for (const char c : chars) Later().Type(Key::Character(static_cast<uint8_t>(c)));
    return *this;
}

// Empty batches are dropped first, so an arrival brings at least one key; false means the script
// has no more.
bool ScriptedKeyboard::Arrive()
{
    while (!later_.empty() && later_.front().empty()) later_.pop_front();
    if (later_.empty()) return false;
    waiting_.insert(waiting_.end(), later_.front().begin(), later_.front().end());
    later_.pop_front();
    return true;
}

Key ScriptedKeyboard::ReadKey()
{
    ++reads;
    // Runs before the queue is checked, so a hook may still type the key that this call returns.
    if (on_wait) on_wait();
    if (waiting_.empty() && !Arrive()) return Key::Of(KeyKind::EndOfInput);
    const Key key = waiting_.front();
    waiting_.pop_front();
    return key;
}

void ScriptedKeyboard::DiscardKeys()
{
    ++discards;
    // Only keys that have arrived are lost; later batches stay in the script.
    keys_discarded += waiting_.size();
    waiting_.clear();
}

bool ScriptedKeyboard::WaitForPress(int64_t deadline_ns)
{
    // The deadline is recorded, not waited for.
    deadlines.push_back(deadline_ns);
    if (on_wait) on_wait();
    return Arrive();
}

size_t ScriptedKeyboard::remaining() const
{
    size_t count = waiting_.size();
    for (const auto& batch : later_) count += batch.size();
    return count;
}

void RecordingDisplay::WriteOutput(const uint8_t* bytes, size_t count)
{
    output.append(reinterpret_cast<const char*>(bytes), count);
}

ShownFrame RecordingDisplay::Copy(const DisplayFrame& frame) const
{
    ShownFrame shown;
    std::copy(frame.cells, frame.cells + kCellBufferBytes, shown.cells.begin());
    shown.cursor_row = frame.cursor_row;
    shown.cursor_column = frame.cursor_column;
    shown.cursor_shown = frame.cursor_shown;
    shown.cursor_shape = frame.cursor_shape;
    shown.scrolls = frame.scrolls;
    // Counts from the display's start, not from the previous frame.
    shown.bells_before = bells;
    return shown;
}

Console MakeConsole(Keyboard* keyboard, Display* display)
{
    Console console;
    console.keyboard = keyboard;
    console.display = display;
    StartConsole(console, 1, 1);
    return console;
}

std::string ScreenChars(const ScreenState& screen, int row, int column, int count)
{
    std::string chars;
    size_t at = static_cast<size_t>(((row - 1) * kScreenColumns + (column - 1)) * 2);
    for (int i = 0; i < count && at < screen.cells.size(); ++i, at += 2) chars.push_back(static_cast<char>(screen.cells[at]));
    return chars;
}

std::string RowChars(const ScreenState& screen, int row) { return ScreenChars(screen, row, 1, kScreenColumns); }

uint8_t AttributeAt(const ScreenState& screen, int row, int column)
{
    return screen.cells[static_cast<size_t>(((row - 1) * kScreenColumns + (column - 1)) * 2 + 1)];
}

void FillPattern(ScreenState& screen, uint8_t seed)
{
    // Since i * 7 repeats modulo 256 every 256 bytes, i / 160 shifts the pattern: with seed 0,
    // byte 256 holds 1, not 0 again.
    for (size_t i = 0; i < screen.cells.size(); ++i)
        screen.cells[i] = static_cast<uint8_t>((i * 7 + seed + i / 160) & 0xFF);
}

}  // namespace talvorin::testing
