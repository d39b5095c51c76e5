// The text screen model: cursor moves, colours, printing, line ends and scrolling.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "support/console_fakes.h"

namespace talvorin {
namespace {

using testing::AttributeAt;
using testing::FillPattern;
using testing::MakeConsole;
using testing::RecordingDisplay;
using testing::RowChars;
using testing::ScreenChars;

// Hands back the row's text and reports through `uniform` whether all its columns carry the given
// attribute. The flag is reset to true on entry, so what the caller left in it does not matter.
// Read it only in a statement after the call, as the tests below do.
std::string Row(const ScreenState& screen, int row, uint8_t attribute_of_all, bool& uniform)
{
    uniform = true;
    for (int c = 1; c <= kScreenColumns; ++c) uniform = uniform && AttributeAt(screen, row, c) == attribute_of_all;
    return RowChars(screen, row);
}

// The function key line takes row 25 away from the cursor: (25, 1) is accepted while it is off and
// refused while it is on, and (24, 80) stays reachable with it on.
struct MoveCase {
    int row;
    int column;
    bool function_key_line;
    bool accepted;
};

TEST(MoveCursor, AcceptsTheScreenAndRefusesEverythingElseUnchanged)
{
    const MoveCase cases[] = {
        {25, 1, false, true},  {1, 80, false, true},  {24, 80, true, true},  {26, 1, false, false},
        {0, 1, false, false},  {1, 0, false, false},  {1, 81, false, false}, {-1, 5, false, false},
        {256, 1, false, false}, {1, 256, false, false}, {25, 1, true, false},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.row) + "," + ::testing::PrintToString(c.column));
        RecordingDisplay display;
        Console console = MakeConsole(nullptr, &display);
        console.screen.function_key_line = c.function_key_line;
        // Row 7, column 9 is not a target in the table, so a refused move that still shifted the
        // cursor cannot pass for an unchanged one.
        console.screen.row = 7;
        console.screen.column = 9;
        const auto before = console.screen.cells;
        // The exception is caught and remembered, because the checks below must run for both
        // outcomes: a refusal has to leave cursor, cells and display alone.
        bool failed = false;
        try {
            MoveCursor(console, c.row, c.column);
        } catch (const RunFailure& failure) {
            failed = true;
            EXPECT_EQ(failure.message, Message::IllegalFunctionCall);
        }
        EXPECT_EQ(failed, !c.accepted);
        EXPECT_EQ(console.screen.row, c.accepted ? c.row : 7);
        EXPECT_EQ(console.screen.column, c.accepted ? c.column : 9);
        EXPECT_EQ(console.screen.cells, before);
        // An accepted move presents one frame although no cell changed; a refused one throws
        // before anything is presented.
        EXPECT_EQ(display.frames.size(), c.accepted ? 1u : 0u);
    }
}

TEST(SetForeground, AttributeFollowsColourAndBlink)
{
    // Colours 0 to 15 become the attribute as they are, and 16 to 31 add the blink bit 0x80 to the
    // colour less 16: 31 gives 15 + 0x80 = 0x8F, and 16 gives 0x80 with colour 0.
    const struct {
        int colour;
        uint8_t attribute;
    } cases[] = {{0, 0x00}, {7, 0x07}, {14, 0x0E}, {15, 0x0F}, {16, 0x80}, {31, 0x8F}};
    for (const auto& c : cases) {
        Console console = MakeConsole(nullptr, nullptr);
        SetForeground(console, c.colour);
        // Setting the colour touches no cell, so a character is printed to carry the new attribute
        // to column 1; column 2 must still hold the starting 0x07.
        PrintText(console, "Z");
        EXPECT_EQ(console.screen.attribute, c.attribute) << c.colour;
        EXPECT_EQ(AttributeAt(console.screen, 1, 1), c.attribute) << c.colour;
        EXPECT_EQ(AttributeAt(console.screen, 1, 2), 0x07) << "cells already there keep theirs";
    }
}

TEST(SetForeground, RefusesOutOfRangeWithAttributeKept)
{
    for (const int colour : {32, -1, 255, 1000}) {
        Console console = MakeConsole(nullptr, nullptr);
        // 14 differs from the starting colour 7, so a refusal that fell back to the default would
        // be noticed as well as one that stored the bad value.
        SetForeground(console, 14);
        try {
            SetForeground(console, colour);
            ADD_FAILURE() << colour << " accepted";
        } catch (const RunFailure& failure) {
            EXPECT_EQ(failure.message, Message::IllegalFunctionCall);
        }
        EXPECT_EQ(console.screen.foreground, 14);
        EXPECT_EQ(console.screen.attribute, 0x0E);
    }
}

// The text position is compared only when `length` is above 0; for an empty text it merely repeats
// the start.
struct FitCase {
    const char* name;
    int row, column;     // where PrintLine starts (column 81: the row was just filled)
    size_t length;
    int text_row, text_column;  // where the text's first character lands
    int end_row, end_column;
};

TEST(PrintLine, FitRuleAndLineEnd)
{
    // From column c there are 81 - c cells left. At column 51 that is 30, so 30 characters fit; at
    // column 60 it is 21, so a line end comes first. From column 1 the text starts in place
    // however long it is: 256 characters fill rows 1 to 3 and 16 cells of row 4, and the line end
    // leads to row 5.
    const FitCase cases[] = {
        {"80 at column 1 ends one row down", 10, 1, 80, 10, 1, 11, 1},
        {"30 at column 60 moves down first", 5, 60, 30, 6, 1, 7, 1},
        {"30 at column 51 just fits", 5, 51, 30, 5, 51, 6, 1},
        {"empty text only ends the line", 5, 60, 0, 5, 60, 6, 1},
        {"1 at column 81 starts the next row", 3, 81, 1, 4, 1, 5, 1},
        {"81 at column 1 wraps without a line end first", 3, 1, 81, 3, 1, 5, 1},
        {"256 at column 1 starts there", 1, 1, 256, 1, 1, 5, 1},
        {"256 at column 2 moves down first", 1, 2, 256, 2, 1, 6, 1},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Console console = MakeConsole(nullptr, nullptr);
        // The position is stored directly, since MoveCursor refuses column 81, which one of the
        // cases starts from.
        console.screen.row = c.row;
        console.screen.column = c.column;
        const std::string text(c.length, 'q');
        PrintLine(console, text);
        if (c.length > 0) {
            // The read runs on across row ends, as it must for the texts of 81 and 256 characters.
            EXPECT_EQ(ScreenChars(console.screen, c.text_row, c.text_column, static_cast<int>(c.length)), text);
        }
        EXPECT_EQ(console.screen.row, c.end_row);
        EXPECT_EQ(console.screen.column, c.end_column);
        // All the cases finish well above row 24, so a scroll here would mean that a line end was
        // counted wrongly.
        EXPECT_EQ(console.screen.scrolls, 0u);
    }
}

TEST(PrintLine, PleaseWaitExample)
{
    Console console = MakeConsole(nullptr, nullptr);
    MoveCursor(console, 23, 29);
    SetForeground(console, 31);
    PrintLine(console, "Please Wait.....");
    EXPECT_EQ(ScreenChars(console.screen, 23, 29, 16), "Please Wait.....");
    // Sixteen characters from column 29 on cover columns 29 to 44. Colour 31 gives 0x8F there, and
    // column 45 shows that the line end did not colour the rest of the row.
    for (int c = 29; c <= 44; ++c) EXPECT_EQ(AttributeAt(console.screen, 23, c), 0x8F);
    EXPECT_EQ(AttributeAt(console.screen, 23, 45), 0x07);
    EXPECT_EQ(console.screen.row, 24);
    EXPECT_EQ(console.screen.column, 1);
}

TEST(PrintLine, LineEndOnRows24And25ScrollsRows1To24Only)
{
    // Both starts scroll once and finish on row 24, but the text ends up in different places:
    // printed on row 24 it moves up to row 23 with the scroll, printed on row 25 it stays where it
    // is.
    for (const int start_row : {24, 25}) {
        SCOPED_TRACE(start_row);
        Console console = MakeConsole(nullptr, nullptr);
        FillPattern(console.screen);
        // The copy is taken before anything is printed, so the expected rows can be built from it
        // by shifting and by patching in the three characters.
        const ScreenState before = console.screen;
        MoveCursor(console, start_row, 1);
        SetForeground(console, 14);
        PrintLine(console, "ABC");

        // Rows 1 to 22 take over what rows 2 to 23 held. Row 23 is checked apart, because its
        // source, row 24, may have been printed on before the scroll.
        for (int r = 1; r <= 22; ++r) EXPECT_EQ(RowChars(console.screen, r), RowChars(before, r + 1)) << r;
        std::string row_24_was = RowChars(before, 24);
        if (start_row == 24) row_24_was.replace(0, 3, "ABC");
        EXPECT_EQ(RowChars(console.screen, 23), row_24_was);
        // The foreground was set to 14 before the line end, so the row that comes in blank must be
        // in 0x0E and not in the attribute of the pattern.
        bool uniform = false;
        EXPECT_EQ(Row(console.screen, 24, 0x0E, uniform), std::string(80, ' '));
        EXPECT_TRUE(uniform) << "new row 24 blank in the current attribute";
        std::string row_25 = RowChars(before, 25);
        if (start_row == 25) row_25.replace(0, 3, "ABC");
        EXPECT_EQ(RowChars(console.screen, 25), row_25);
        EXPECT_EQ(console.screen.row, 24);
        EXPECT_EQ(console.screen.column, 1);
        EXPECT_EQ(console.screen.scrolls, 1u);
    }
}

TEST(PrintText, HundredCharactersWrapOnce)
{
    Console console = MakeConsole(nullptr, nullptr);
    MoveCursor(console, 3, 1);
    std::string text;
    // The letters repeat after 26, which does not divide 80, so the second row starts with C and
    // not with A: a wrap that restarted or dropped characters would show.
    for (int i = 0; i < 100; ++i) text.push_back(static_cast<char>('A' + i % 26));
    PrintText(console, text);
    EXPECT_EQ(RowChars(console.screen, 3), text.substr(0, 80));
    // One cell more than the 20 wrapped characters is read, to see that nothing was written after
    // them.
    EXPECT_EQ(ScreenChars(console.screen, 4, 1, 21), text.substr(80) + " ");
    EXPECT_EQ(console.screen.row, 4);
    EXPECT_EQ(console.screen.column, 21);
}

// Filling column 80 does not move to the next row by itself; the cursor waits at column 81 and the
// next byte decides. If the wrap happened at once, the line end that follows would land on row 12
// instead of 11 and leave an empty row.
TEST(PrintText, FilledRowLeavesColumn81AndOneLineEndGoesOneRowDown)
{
    Console console = MakeConsole(nullptr, nullptr);
    MoveCursor(console, 10, 1);
    PrintText(console, std::string(80, 'x'));
    EXPECT_EQ(console.screen.row, 10);
    EXPECT_EQ(console.screen.column, 81);
    PutChar(console, 13);
    EXPECT_EQ(console.screen.row, 11);
    EXPECT_EQ(console.screen.column, 1);
}

TEST(ClearScreen, BlanksEveryCellInTheWholeAttribute)
{
    Console console = MakeConsole(nullptr, nullptr);
    FillPattern(console.screen);
    // The cursor is taken off row 1 first, so that finding it there afterwards is the work of the
    // clear.
    console.screen.row = 9;
    // Colour 31 includes blink, so the blanks must carry 0x8F; a clear that used the colour bits
    // alone would leave 0x0F.
    SetForeground(console, 31);
    ClearScreen(console);
    for (int r = 1; r <= kScreenRows; ++r) {
        bool uniform = false;
        EXPECT_EQ(Row(console.screen, r, 0x8F, uniform), std::string(80, ' ')) << r;
        EXPECT_TRUE(uniform) << r;
    }
    EXPECT_EQ(console.screen.row, 1);
    EXPECT_EQ(console.screen.column, 1);
}

// The flag is only read when the screen is cleared, so code that switches the line on has to clear
// the screen for it to appear.
TEST(ClearScreen, FunctionKeyLineShowsOnlyAtTheNextClear)
{
    Console console = MakeConsole(nullptr, nullptr);
    SetForeground(console, 15);
    ClearScreen(console);
    console.screen.function_key_line = true;
    EXPECT_EQ(RowChars(console.screen, 25), std::string(80, ' ')) << "switching alone changes nothing";
    ClearScreen(console);
    std::string expected;
    // Ten fields of 8 cells make up the 80 columns. Each holds its number padded with blanks: key
    // 1 is followed by seven, key 10 by six.
    for (int key = 1; key <= 10; ++key) {
        std::string field = std::to_string(key);
        field.resize(8, ' ');
        expected += field;
    }
    bool uniform = false;
    EXPECT_EQ(Row(console.screen, 25, 0x0F, uniform), expected);
    EXPECT_TRUE(uniform);
    EXPECT_EQ(RowChars(console.screen, 24), std::string(80, ' '));
}

TEST(PrintLine, BlanksInColourZeroEraseOnlyWhatTheyCover)
{
    Console console = MakeConsole(nullptr, nullptr);
    FillPattern(console.screen);
    MoveCursor(console, 23, 1);
    SetForeground(console, 31);
    PrintLine(console, "Writing to TALVORIN.DAT file");
    // Taken after the message is on the screen, so that from column 37 on the row is compared with
    // what stood there just before the blanks were printed.
    const ScreenState before = console.screen;
    MoveCursor(console, 23, 1);
    SetForeground(console, 0);
    // Blanks are written like other characters and take the current attribute, here 0x00. The
    // message has 28 characters, so the 36 blanks also wipe eight cells of the pattern after it,
    // and nothing beyond column 36.
    PrintLine(console, std::string(36, ' '));
    for (int c = 1; c <= 80; ++c) {
        if (c <= 36) {
            EXPECT_EQ(ScreenChars(console.screen, 23, c, 1), " ");
            EXPECT_EQ(AttributeAt(console.screen, 23, c), 0x00);
        } else {
            EXPECT_EQ(ScreenChars(console.screen, 23, c, 1), ScreenChars(before, 23, c, 1)) << c;
            EXPECT_EQ(AttributeAt(console.screen, 23, c), AttributeAt(before, 23, c)) << c;
        }
    }
}

struct ControlCase {
    const char* name;
    int row, column;
    uint8_t byte;
    int end_row, end_column;
    const char* row_text;  // start of the cursor's starting row afterwards, or null: unchanged
    int bells;
};

TEST(PutChar, ControlBytesWithEchoOff)
{
    // A tab writes blanks up to the next column of the form 8n + 1: from 5 to 9, and from 9 to 17,
    // as a tab stop does not count as its own target. From column 81 it first goes to the next
    // row. The cursor bytes 28 to 31 keep rows 1 to 24 and row 25 apart: row 24 is not left
    // downwards, nor row 25 upwards or to the left.
    const ControlCase cases[] = {
        {"13 line end", 5, 10, 13, 6, 1, nullptr, 0},
        {"10 line end too", 5, 10, 10, 6, 1, nullptr, 0},
        {"7 bell only", 5, 10, 7, 5, 10, nullptr, 1},
        {"9 from column 1 to 9", 2, 1, 9, 2, 9, "        ", 0},
        {"9 from column 5 to 9", 2, 5, 9, 2, 9, nullptr, 0},
        {"9 on a tab stop writes 8", 2, 9, 9, 2, 17, nullptr, 0},
        {"9 at column 81 goes to the next row", 2, 81, 9, 3, 9, nullptr, 0},
        {"11 home", 5, 10, 11, 1, 1, nullptr, 0},
        {"28 right", 5, 10, 28, 5, 11, nullptr, 0},
        {"28 from column 80 to the next row", 5, 80, 28, 6, 1, nullptr, 0},
        {"28 from column 81 to the next row", 5, 81, 28, 6, 1, nullptr, 0},
        {"28 on row 24 column 80 stays", 24, 80, 28, 24, 80, nullptr, 0},
        {"28 on row 25 moves right", 25, 5, 28, 25, 6, nullptr, 0},
        {"29 left", 5, 10, 29, 5, 9, nullptr, 0},
        {"29 from column 1 to the row above", 5, 1, 29, 4, 80, nullptr, 0},
        {"29 from column 81 to 80", 5, 81, 29, 5, 80, nullptr, 0},
        {"29 on row 1 column 1 stays", 1, 1, 29, 1, 1, nullptr, 0},
        {"29 on row 25 column 1 stays", 25, 1, 29, 25, 1, nullptr, 0},
        {"30 up", 5, 3, 30, 4, 3, nullptr, 0},
        {"30 on row 1 stays", 1, 3, 30, 1, 3, nullptr, 0},
        {"30 on row 25 stays", 25, 3, 30, 25, 3, nullptr, 0},
        {"31 down", 5, 3, 31, 6, 3, nullptr, 0},
        {"31 on row 24 stays", 24, 3, 31, 24, 3, nullptr, 0},
        {"31 on row 25 stays", 25, 3, 31, 25, 3, nullptr, 0},
        {"0 is a glyph", 5, 1, 0, 5, 2, "\0", 0},
        {"27 is a glyph", 5, 1, 27, 5, 2, "\x1b", 0},
        {"26 is a glyph", 5, 1, 26, 5, 2, "\x1a", 0},
        {"255 is a glyph", 5, 1, 255, 5, 2, "\xff", 0},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDisplay display;
        Console console = MakeConsole(nullptr, &display);
        FillPattern(console.screen);
        const ScreenState before = console.screen;
        // Set directly, because some cases begin at column 81, and so that no frame or other
        // effect precedes the byte being tested.
        console.screen.row = c.row;
        console.screen.column = c.column;
        PutChar(console, c.byte);
        EXPECT_EQ(console.screen.row, c.end_row);
        EXPECT_EQ(console.screen.column, c.end_column);
        EXPECT_EQ(display.bells, c.bells);
        EXPECT_EQ(console.screen.scrolls, 0u);
        if (c.row_text) {
            // Byte 0 as a glyph makes a text that a length count would take for empty, so its
            // length is given as 1.
            const std::string text(c.row_text, c.byte == 0 ? 1 : std::char_traits<char>::length(c.row_text));
            EXPECT_EQ(ScreenChars(console.screen, c.row, 1, static_cast<int>(text.size())), text);
        } else if (c.byte != 9) {
            // The whole cell buffer is compared, which shows that line ends, the bell and cursor
            // moves write nothing. Tabs are left out because they write blanks.
            EXPECT_EQ(console.screen.cells, before.cells);
        }
    }
}

// Byte 12 homes the cursor and blanks in the current attribute as ClearScreen does, but it stops
// at row 24, so whatever stands on row 25 survives.
TEST(PutChar, FormFeedBlanksRows1To24AndKeepsRow25)
{
    Console console = MakeConsole(nullptr, nullptr);
    FillPattern(console.screen);
    const ScreenState before = console.screen;
    SetForeground(console, 14);
    console.screen.row = 12;
    console.screen.column = 40;
    PutChar(console, 12);
    for (int r = 1; r <= 24; ++r) {
        bool uniform = false;
        EXPECT_EQ(Row(console.screen, r, 0x0E, uniform), std::string(80, ' '));
        EXPECT_TRUE(uniform);
    }
    EXPECT_EQ(RowChars(console.screen, 25), RowChars(before, 25));
    EXPECT_EQ(console.screen.row, 1);
    EXPECT_EQ(console.screen.column, 1);
}

TEST(PutChar, EchoModeShowsControlBytesAndTakes255AsPrefix)
{
    // With echo on, 7, 9, 10 and 29 are drawn as glyphs, while 13 still ends the line. A 255 shows
    // a blank and leaves the cursor on it; the byte that follows takes that cell, so two of them
    // draw one 255 glyph and a third opens a new prefix at column 2. A 13 after the prefix ends
    // the line and the blank stays.
    const struct {
        std::string bytes;
        std::string shown;
        int end_row, end_column;
    } cases[] = {
        {"a\x07\x09\x0a\x1d", "a\x07\x09\x0a\x1d", 1, 6},
        {"\xff", " ", 1, 1},
        {"\xff\xff", "\xff", 1, 2},
        {"\xff" "a", "a", 1, 2},
        {"\xff\xff\xff", "\xff ", 1, 2},
        {"ab\x0d", "ab", 2, 1},
        {"\xff\x0d", " ", 2, 1},
    };
    for (const auto& c : cases) {
        RecordingDisplay display;
        Console console = MakeConsole(nullptr, &display);
        // The prefix is remembered in the console between PutChar calls, so a new console per case
        // keeps one that is still open from reaching the next case.
        SetEcho(console, true);
        for (const char b : c.bytes) PutChar(console, static_cast<uint8_t>(b));
        EXPECT_EQ(ScreenChars(console.screen, 1, 1, static_cast<int>(c.shown.size())), c.shown) << c.bytes;
        EXPECT_EQ(console.screen.row, c.end_row) << c.bytes;
        EXPECT_EQ(console.screen.column, c.end_column) << c.bytes;
        EXPECT_EQ(display.bells, 0);
    }
}

TEST(PutChar, EchoModeWritesToTheScreenEvenWhenOutputIsRedirected)
{
    RecordingDisplay display;
    Console console = MakeConsole(nullptr, &display);
    // Echo mode takes precedence over redirection: the text goes to the cells and the redirected
    // output stays empty, even for byte 7, which is drawn here.
    console.screen.output_to_display = false;
    SetEcho(console, true);
    PrintText(console, "hi\x07");
    EXPECT_EQ(ScreenChars(console.screen, 1, 1, 3), "hi\x07");
    EXPECT_EQ(display.output, "");
}

// Redirected standard output: what goes out, and the column the fit rule counts.
struct OutputCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; what they
    // need has to be built inside them.
    void (*steps)(Console&);
    std::string output;
    int output_column;
};

TEST(RedirectedOutput, BytesAndColumnCounting)
{
    // The fit rule works here on the counted output column. "ab" and a tab lead to column 9, which
    // leaves 72 cells: 72 characters follow directly, 73 get a CR LF first. In the second case the
    // length 7 is given because the text holds a 0; that byte is not sent but still counts, so c,
    // 0 and d move the column from 1 to 4.
    const OutputCase cases[] = {
        {"line", [](Console& c) { PrintLine(c, "ABC"); }, "ABC\r\n", 1},
        {"10 and 13 each CR LF, 0 dropped but counted", [](Console& c) { PrintText(c, std::string("a\nb\rc\0d", 7)); },
         "a\r\nb\r\ncd", 4},
        {"bell and controls go out as they are", [](Console& c) { PrintText(c, "\x07\x0b\x1c"); }, "\x07\x0b\x1c", 2},
        {"form feed resets the column", [](Console& c) { PrintText(c, "abc\x0c"); }, "abc\x0c", 1},
        {"tab to the next 8n+1", [](Console& c) { PrintText(c, "ab\t"); }, "ab\t", 9},
        {"72 after a tab just fit", [](Console& c) { PrintText(c, "ab\t"); PrintLine(c, std::string(72, 'x')); },
         "ab\t" + std::string(72, 'x') + "\r\n", 1},
        {"73 after a tab move down", [](Console& c) { PrintText(c, "ab\t"); PrintLine(c, std::string(73, 'x')); },
         "ab\t\r\n" + std::string(73, 'x') + "\r\n", 1},
        {"30 after 59 move down", [](Console& c) { PrintText(c, std::string(59, 'y')); PrintLine(c, std::string(30, 'x')); },
         std::string(59, 'y') + "\r\n" + std::string(30, 'x') + "\r\n", 1},
        {"column runs past 81", [](Console& c) { PrintText(c, std::string(100, 'y')); PrintLine(c, ""); },
         std::string(100, 'y') + "\r\n", 1},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDisplay display;
        Console console = MakeConsole(nullptr, &display);
        // Redirection is switched on after the console is made, and the copy on the next line then
        // serves to show that neither cells nor cursor follow the output.
        console.screen.output_to_display = false;
        const ScreenState before = console.screen;
        c.steps(console);
        EXPECT_EQ(display.output, c.output);
        EXPECT_EQ(console.screen.output_column, c.output_column);
        EXPECT_EQ(console.screen.cells, before.cells) << "nothing reaches the screen";
        EXPECT_EQ(console.screen.row, before.row);
        EXPECT_EQ(console.screen.column, before.column);
        // Byte 7 is passed on in the output instead of ringing the display's bell.
        EXPECT_EQ(display.bells, 0);
    }
}

TEST(RedirectedOutput, ScreenOperationsStillActOnTheDisplay)
{
    RecordingDisplay display;
    Console console;
    console.display = &display;
    // Must be set before StartConsole, which works out `output_to_display` from it; that is why
    // the console is put together by hand here.
    console.output_is_console = false;
    StartConsole(console, 1, 1);
    ASSERT_FALSE(console.screen.output_to_display);
    SetForeground(console, 31);
    ClearScreen(console);
    MoveCursor(console, 7, 9);
    // The last cell of row 25 shows that the clear reached the whole screen although printed text
    // would go elsewhere.
    EXPECT_EQ(AttributeAt(console.screen, 25, 80), 0x8F);
    EXPECT_EQ(console.screen.row, 7);
    EXPECT_EQ(console.screen.column, 9);
    EXPECT_EQ(display.output, "");
    EXPECT_EQ(display.last().cursor_row, 7);
}

TEST(StartConsole, CursorOnRow25ScrollsAtTheFirstOperation)
{
    Console console;
    // The pattern goes in before the start, since StartConsole keeps the cells it finds.
    testing::FillPattern(console.screen);
    const ScreenState found = console.screen;
    // The cursor is reported on row 24 straight away, but the scroll that belongs to it is only
    // noted and left to the first screen operation.
    StartConsole(console, 25, 7);
    EXPECT_EQ(console.screen.row, 24);
    EXPECT_EQ(console.screen.column, 7);
    EXPECT_EQ(console.screen.cells, found.cells) << "nothing changes at start";
    EXPECT_EQ(console.screen.attribute, 0x07);

    // Even a plain cursor move carries out the noted scroll: row 1 takes over the old row 2, and
    // row 25 stays. The print afterwards must not scroll again.
    MoveCursor(console, 3, 3);
    EXPECT_EQ(console.screen.scrolls, 1u);
    EXPECT_EQ(RowChars(console.screen, 1), RowChars(found, 2));
    EXPECT_EQ(RowChars(console.screen, 25), RowChars(found, 25));
    PrintText(console, "x");
    EXPECT_EQ(console.screen.scrolls, 1u) << "only once";
}

TEST(StartConsole, ElsewhereNothingScrollsAndAnUnknownScreenIsBlank)
{
    Console console;
    StartConsole(console, 10, 5);
    EXPECT_EQ(console.screen.row, 10);
    EXPECT_EQ(console.screen.column, 5);
    EXPECT_EQ(console.screen.foreground, 7);
    EXPECT_TRUE(console.screen.output_to_display);
    bool uniform = false;
    EXPECT_EQ(Row(console.screen, 25, 0x07, uniform), std::string(80, ' '));
    EXPECT_TRUE(uniform);
    // A clear would also carry out a scroll left over from the start, so the count of 0 after it
    // shows that none was noted for row 10.
    ClearScreen(console);
    EXPECT_EQ(console.screen.scrolls, 0u);
}

// A terminal taller or wider than 80x25 may report a cursor outside the
// screen: it is taken to the nearest cell, never outside the cell buffer.
TEST(StartConsole, PositionsOutsideTheScreenAreTakenToItsEdge)
{
    Console console;
    // Row 40 is first taken to 25 and then treated like any start on row 25: the cursor goes to
    // row 24 with a scroll pending. Column 200 becomes 80.
    StartConsole(console, 40, 200);
    EXPECT_EQ(console.screen.row, 24) << "below the screen counts as row 25";
    EXPECT_EQ(console.screen.column, 80);
    EXPECT_TRUE(console.screen.scroll_pending);

    RecordingDisplay display;
    console.display = &display;
    AdoptDisplayCursor(console, 0, -3);
    EXPECT_EQ(console.screen.row, 1);
    EXPECT_EQ(console.screen.column, 1);
    // Here the row is limited to 25 and stays there, unlike at the start, so the character lands
    // in the last cell of the buffer.
    AdoptDisplayCursor(console, 30, 100);
    PutChar(console, 'x');
    EXPECT_EQ(ScreenChars(console.screen, 25, 80, 1), "x");
}

TEST(Present, EachOperationShowsOneFrameWithTheCursorHidden)
{
    RecordingDisplay display;
    Console console = MakeConsole(nullptr, &display);
    ShowCursor(console, CursorShape::HalfBlock);
    ClearScreen(console);
    MoveCursor(console, 24, 78);
    SetForeground(console, 14);
    PrintText(console, "abc");
    PutChar(console, 'd');
    PrintLine(console, "efg");
    // Seven calls give six frames, because ShowCursor presents none. Frame 1 is therefore the
    // move, frame 3 the text that fills row 24, frame 4 the 'd' that wraps and scrolls, and the
    // last one the line whose end scrolls again.
    ASSERT_EQ(display.frames.size(), 6u);
    for (const auto& frame : display.frames) EXPECT_FALSE(frame.cursor_shown);
    EXPECT_EQ(display.frames[1].cursor_row, 24);
    EXPECT_EQ(display.frames[1].cursor_column, 78);
    EXPECT_EQ(display.frames[3].cursor_row, 24);
    EXPECT_EQ(display.frames[3].cursor_column, 81) << "the row just filled";
    EXPECT_EQ(display.frames[4].scrolls, 1u);
    EXPECT_EQ(display.last().scrolls, 2u);
    EXPECT_EQ(display.last().cells, console.screen.cells);
}

TEST(AdoptDisplayCursor, DisplayTakesTheModelAndTheNextLineEndScrolls)
{
    RecordingDisplay display;
    Console console = MakeConsole(nullptr, &display);
    // Adopting tells the display where the cursor already is, so it goes through `adopted` and not
    // as a frame. Row 25 is kept, and the line end below is what scrolls and brings the cursor to
    // row 24.
    AdoptDisplayCursor(console, 25, 12);
    EXPECT_TRUE(display.frames.empty());
    ASSERT_EQ(display.adopted.size(), 1u);
    EXPECT_EQ(display.adopted[0].cursor_row, 25);
    EXPECT_EQ(display.adopted[0].cursor_column, 12);
    LineEnd(console);
    Present(console);
    EXPECT_EQ(display.last().cursor_row, 24);
    EXPECT_EQ(display.last().cursor_column, 1);
    EXPECT_EQ(display.last().scrolls, 1u);
}

}  // namespace
}  // namespace talvorin
