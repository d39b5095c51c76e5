// Random keys into the answer editor, answer after answer, from any start
// cell. At every key wait and at the end: at most 255 characters, no code 0, CR or LF,
// the cursor within the line, every character shown in its cell and the
// screen cursor on the cell of the cursor index.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/answer_editor.h"

#include "support/console_fakes.h"

namespace {

using namespace talvorin;

// Keys from the bytes: mostly characters, with named keys, refused input,
// Enter, breaks (rare) and pauses between batches of typed-ahead keys.
void ScriptKeys(const uint8_t* data, size_t size, testing::ScriptedKeyboard& keyboard)
{
    // Two bytes make one key, and an odd byte left at the end is dropped.
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t op = data[i];
        const uint8_t arg = data[i + 1];
        // The modifiers overlap the choice of key: op 0x55 is 85, so 85 % 10 picks a named key and
        // bits 4 to 6 give modifiers 5.
        const auto mods = static_cast<uint8_t>((op >> 4) & 7);
        switch (op % 10) {
        case 5:
            // The remainder picks the name and the quotient, 0 to 18, fills the extra field:
            // function keys 1 to 12, or Alt characters 32 to 50.
            if (arg % 14 == static_cast<int>(KeyName::Function))
                keyboard.Type(Key::FunctionKey(static_cast<uint8_t>(1 + arg / 14 % 12), mods));
            else if (arg % 14 == static_cast<int>(KeyName::Alt))
                keyboard.Type(Key::AltChar(static_cast<uint8_t>(arg / 14 + 32)));
            else
                keyboard.Type(Key::Named(static_cast<KeyName>(arg % 14), mods));
            break;
        case 6: keyboard.Later().Type(Key::Character(arg)); break;
        case 7: keyboard.Type(Key::Of(KeyKind::Refused)); break;
        // Only 4 of the 256 values break, since a break ends the whole run; the others press Enter
        // and let further answers follow.
        case 8: keyboard.Type(arg < 4 ? Key::Of(KeyKind::Break) : Key::Character(13)); break;
        default: keyboard.Type(Key::Character(arg)); break;
        }
    }
}

void CheckAnswer(const Console& console, const AnswerLine& answer, bool waiting)
{
    if (answer.line.size() > kAnswerLimit || answer.cursor > answer.line.size()) std::abort();
    if (answer.line.find_first_of(std::string_view("\0\r\n", 3)) != Text::npos) std::abort();
    if (answer.rows_used < 1 || answer.rows_used > kAnswerRows) std::abort();
    const ScreenState& screen = console.screen;
    if (screen.row < 1 || screen.row > kScreenRows || screen.column < 1 || screen.column > kScreenColumns + 1) std::abort();
    if (!waiting) return;
    const size_t first_row = static_cast<size_t>(kScreenColumns + 1 - answer.start_column);
    const auto cell_of = [&](size_t i, int& row, int& column) {
        const size_t row_index = i < first_row ? 0 : 1 + (i - first_row) / kScreenColumns;
        column = i < first_row ? answer.start_column + static_cast<int>(i) : 1 + static_cast<int>((i - first_row) % kScreenColumns);
        row = answer.rows[row_index];
    };
    for (size_t i = 0; i < answer.line.size(); ++i) {
        int row = 0;
        int column = 0;
        cell_of(i, row, column);
        if (screen.cells[static_cast<size_t>(((row - 1) * kScreenColumns + column - 1) * 2)] != static_cast<uint8_t>(answer.line[i]))
            std::abort();
    }
    int row = 0;
    int column = 0;
    cell_of(answer.cursor, row, column);
    if (screen.row != row || screen.column != column || !screen.cursor_shown) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    testing::ScriptedKeyboard keyboard;
    ScriptKeys(data + 2, size - 2, keyboard);
    testing::RecordingDisplay display;
    display.keep_frames = false;
    Console console = testing::MakeConsole(&keyboard, &display);
    // Columns run one past the edge to cover that start too; the top bit of the same byte also
    // switches output_to_display off.
    console.screen.row = 1 + data[0] % kScreenRows;
    console.screen.column = 1 + data[1] % (kScreenColumns + 1);
    console.screen.output_to_display = (data[1] & 0x80) == 0;

    AnswerLine answer;
    // Runs inside EditAnswer at a key wait, so console and answer are captured by reference and
    // must outlive the loop.
    keyboard.on_wait = [&] { CheckAnswer(console, answer, true); };
    SetEcho(console, true);
    try {
        // Only an exception leaves this loop: a break, or the script running out.
        for (;;) {
            EditAnswer(console, answer, SourceSite::current());
            CheckAnswer(console, answer, false);
            LineEnd(console);
        }
    } catch (const RunFailure& failure) {
        // Running out of keys is the expected end, but only once every scripted key has been read.
        if (failure.message != Message::InputPastEndOfFile || keyboard.remaining() != 0) std::abort();
    } catch (const RunBreak&) {
    }
    CheckAnswer(console, answer, false);
    return 0;
}
