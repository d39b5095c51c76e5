// The answer editor's keys, line limits, redraw and break, on the screen model.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/answer_editor.h"
#include "support/console_fakes.h"
#include "support/test_keys.h"

namespace talvorin {
namespace {

using testing::MakeConsole;
using testing::RecordingDisplay;
using testing::RowChars;
using testing::ScreenChars;
using testing::ScriptedKeyboard;
using namespace test_keys;


// Runs a to z over and over, so within 26 places a character's letter tells its position. A
// shorter text is a prefix of a longer one, which lets the tests cut expected rows out of one
// call: `Letters(95).substr(90)` is the last five characters of a 95-character answer.
std::string Letters(size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char>('a' + i % 26));
    return text;
}

// One answer edited at (row, column) on a screen whose rows show dots, so that
// what the editor writes and blanks can be read off.
struct Edited {
    // Passed to the editor by reference, so it still holds the line, cursor and mode when the
    // editor leaves by an exception.
    AnswerLine answer;
    // After `Edit`, one of `entered`, `failure` and `broke` tells how the editor ended: by
    // returning, by a RunFailure or by a RunBreak.
    bool entered = false;
    std::optional<Message> failure;
    bool broke = false;
    int bells = 0;
    ScreenState screen;
};

// The caller owns the keyboard and may lend a display, so that both can be inspected afterwards,
// or from a hook while the editor runs; without one a local display counts the bells. A script
// that runs out of keys is a normal end here: the InputPastEndOfFile failure is caught and
// recorded, and the answer and screen are returned as they stood.
Edited Edit(ScriptedKeyboard& keyboard, int row = 5, int column = 1, RecordingDisplay* shown = nullptr)
{
    RecordingDisplay own;
    RecordingDisplay& display = shown ? *shown : own;
    Console console = MakeConsole(&keyboard, &display);
    for (int r = 1; r <= kScreenRows; ++r) {
        console.screen.row = r;
        console.screen.column = 1;
        // Row 25 gets 79 dots, which leaves its last cell blank. The texts expected for that row
        // rely on it: they are 79 dots and a space.
        PrintText(console, std::string(r == kScreenRows ? 79 : 80, '.'));
    }
    // Must come after the dots, whose printing moves the cursor. The fields are set directly, so a
    // case can start at column 81, just past the right edge.
    console.screen.row = row;
    console.screen.column = column;
    SetEcho(console, true);
    Edited edited;
    try {
        EditAnswer(console, edited.answer, SourceSite::current());
        edited.entered = true;
    } catch (const RunFailure& failure) {
        edited.failure = failure.message;
    } catch (const RunBreak&) {
        edited.broke = true;
    }
    edited.bells = display.bells;
    edited.screen = console.screen;
    return edited;
}

struct EditCase {
    const char* name;
    std::function<void(ScriptedKeyboard&)> script;  // ends without Enter: the state is read as it stands
    std::string line;
    size_t cursor;
    bool insert;
    int bells;
    const char* shown;  // row 5 from column 1 (12 cells), or null
};

// Each case gets a new keyboard, console and dotted screen, so the order of the cases does not
// matter. Expecting InputPastEndOfFile also shows that the editor asked for a key beyond the
// script, so the scripted keys were taken. A script that ends with Enter or a break would fail
// here.
void RunCases(const std::vector<EditCase>& cases)
{
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedKeyboard keyboard;
        c.script(keyboard);
        const Edited edited = Edit(keyboard);
        EXPECT_EQ(edited.failure, Message::InputPastEndOfFile);
        EXPECT_EQ(edited.answer.line, c.line);
        EXPECT_EQ(edited.answer.cursor, c.cursor);
        EXPECT_EQ(edited.answer.insert, c.insert);
        EXPECT_EQ(edited.bells, c.bells);
        if (c.shown) {
            EXPECT_EQ(ScreenChars(edited.screen, 5, 1, 12), c.shown);
        }
        // Holds because `Edit` starts at row 5, column 1 and the longest answer stays clear of the
        // bottom: cursor 3 is row 5, column 4, and cursor 255 is row 8, column 16, since 255 / 80
        // is 3 and 255 % 80 is 15. Another start or a scroll needs its place written out, as in
        // RightEdgeAndBottomRow.
        EXPECT_EQ(edited.screen.row, 5 + static_cast<int>(c.cursor / 80)) << "cursor on the cell of its index";
        EXPECT_EQ(edited.screen.column, 1 + static_cast<int>(c.cursor % 80));
    }
}

TEST(AnswerEditor, EditingKeys)
{
    // Insert mode is followed through chains of keys. "abcd", Home, Ins, Del leaves "bcd";
    // Backspace at 0 takes the b, leaving "cd"; Tab then inserts 8 blanks, so the cursor is at 8
    // with the mode still on. Left, by contrast, sets overwrite, so the Y replaces the X just
    // inserted. Tab goes to the next multiple of 8: from 5 it places 3 blanks. The literal "\xff"
    // "a" is split because the hex escape would otherwise take the a as another digit.
    RunCases({
        {"typed ahead", [](auto& k) { k.Type("abc"); }, "abc", 3, false, 0, "abc........."},
        {"typed slowly", [](auto& k) { k.TypeSlowly("abc"); }, "abc", 3, false, 0, "abc........."},
        {"backspace deletes before the cursor", [](auto& k) { k.Type("abc").Type(kLeft).Type(kBackspace); },
         "ac", 1, false, 0, "ac ........."},
        {"backspace at 0 deletes under the cursor", [](auto& k) { k.Type("abc").Type(kHome).Type(kBackspace); },
         "bc", 0, false, 0, "bc ........."},
        {"backspace on an empty line", [](auto& k) { k.Type(kBackspace); }, "", 0, false, 0, "............"},
        {"Ctrl+H is backspace", [](auto& k) { k.Type("abc").Type(Ctrl('H')); }, "ab", 2, false, 0, "ab ........."},
        {"del under the cursor", [](auto& k) { k.Type("abc").Type(kHome).Type(kDel); }, "bc", 0, false, 0, "bc ........."},
        {"del at the end", [](auto& k) { k.Type("abc").Type(kDel); }, "abc", 3, false, 0, "abc........."},
        {"right at the end adds a blank", [](auto& k) { k.Type("ab").Type(kRight); }, "ab ", 3, false, 0, "ab ........."},
        {"right inside moves", [](auto& k) { k.Type("abc").Type(kHome).Type(kRight); }, "abc", 1, false, 0, "abc........."},
        {"home, ins, X inserts", [](auto& k) { k.Type("abc").Type(kHome).Type(kIns).Type("X"); },
         "Xabc", 1, true, 0, "Xabc........"},
        {"left after that sets overwrite", [](auto& k) { k.Type("abc").Type(kHome).Type(kIns).Type("X").Type(kLeft).Type("Y"); },
         "Yabc", 1, false, 0, "Yabc........"},
        {"Ctrl+R switches like ins", [](auto& k) { k.Type("abc").Type(kHome).Type(Ctrl('R')).Type("X"); },
         "Xabc", 1, true, 0, "Xabc........"},
        {"ins twice is overwrite", [](auto& k) { k.Type("abc").Type(kHome).Type(kIns).Type(kIns).Type("X"); },
         "Xbc", 1, false, 0, "Xbc........."},
        {"end", [](auto& k) { k.Type("abc").Type(kHome).Type(kEnd).Type("d"); }, "abcd", 4, false, 0, "abcd........"},
        {"Ctrl+K home, Ctrl+N end", [](auto& k) { k.Type("abc").Type(Ctrl('K')).Type("x").Type(Ctrl('N')).Type("y"); },
         "xbcy", 4, false, 0, "xbcy........"},
        {"Ctrl+] left, Ctrl+\\ right", [](auto& k) { k.Type("abc").Type(Key::Character(29)).Type(Key::Character(29)).Type(Key::Character(28)); },
         "abc", 2, false, 0, "abc........."},
        {"Ctrl+End erases to the end", [](auto& k) { k.Type("abcdef").Type(kHome).Type(kRight).Type(kRight).Type(kCtrlEnd); },
         "ab", 2, false, 0, "ab    ......"},
        {"Ctrl+E too", [](auto& k) { k.Type("abcdef").Type(kLeft).Type(Ctrl('E')); }, "abcde", 5, false, 0, "abcde ......"},
        {"Ctrl+End sets overwrite", [](auto& k) { k.Type("ab").Type(kIns).Type(kCtrlEnd); }, "ab", 2, false, 0, nullptr},
        {"esc erases the line", [](auto& k) { k.Type("abc").Type(kLeft).Type(kEsc); }, "", 0, false, 0, "   ........."},
        {"Ctrl+U too, and sets overwrite", [](auto& k) { k.Type("abc").Type(kIns).Type(Ctrl('U')); }, "", 0, false, 0, "   ........."},
        {"Ctrl+J sets overwrite only", [](auto& k) { k.Type("ab").Type(kIns).Type(Ctrl('J')); }, "ab", 2, false, 0, "ab.........."},
        {"tab at 0 places 8", [](auto& k) { k.Type(kTab); }, std::string(8, ' '), 8, false, 0, "        ...."},
        {"tab at 5 places 3", [](auto& k) { k.Type("abcde").Type(Ctrl('I')); }, "abcde   ", 8, false, 0, "abcde   ...."},
        {"tab inserts in insert mode", [](auto& k) { k.Type("abcd").Type(kHome).Type(kIns).Type(kTab); },
         "        abcd", 8, true, 0, "        abcd"},
        {"del, backspace and tab keep the mode", [](auto& k) { k.Type("abcd").Type(kHome).Type(kIns).Type(kDel).Type(kBackspace).Type(kTab); },
         "        cd", 8, true, 0, "        cd.."},
        {"shift leaves a cursor key as it is", [](auto& k) { k.Type("abc").Type(Key::Named(KeyName::Left, kModShift)); },
         "abc", 2, false, 0, nullptr},
        {"control characters are placed as glyphs",
         [](auto& k) { k.Type(std::string{1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26, 127}); },
         std::string{1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26, 127}, 12, false, 0, "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a\x7f"},
        {"code 255 is shown as its glyph", [](auto& k) { k.Type("\xff" "a"); }, "\xff" "a", 2, false, 0, "\xff" "a.........."},
        {"typed-ahead keys act in order", [](auto& k) { k.Type("abc").Type(kHome).Type("xy"); }, "xyc", 2, false, 0, "xyc........."},
        {"a tab between typed-ahead characters", [](auto& k) { k.Type("ab").Type(kTab).Type("c"); },
         "ab      c", 9, false, 0, "ab      c..."},
    });
}

TEST(AnswerEditor, WordMoves)
{
    // In this text a is index 0, the two blanks are 3 and 4, d is 5 and the end is 8. Word left
    // therefore goes 8, 5, 0 and word right 0, 5, 8, the last step reaching the end of the line
    // because no further word follows. The cases capture the lambda by reference and run while it
    // is in scope.
    const auto typed = [](ScriptedKeyboard& k) { k.Type("abc  def"); };
    // In "x_9\xe9z" the z is index 4, and one word left from the end stops there, so byte 0xE9
    // separates words just as a blank does. Where no word lies to the left, as in "  ;;", the move
    // goes to 0.
    RunCases({
        {"word left from the end", [&](auto& k) { typed(k); k.Type(kCtrlLeft); }, "abc  def", 5, false, 0, nullptr},
        {"word left twice", [&](auto& k) { typed(k); k.Type(kCtrlLeft).Type(kCtrlLeft); }, "abc  def", 0, false, 0, nullptr},
        {"word right from the a", [&](auto& k) { typed(k); k.Type(kCtrlLeft).Type(kCtrlLeft).Type(kCtrlRight); },
         "abc  def", 5, false, 0, nullptr},
        {"word right from the d", [&](auto& k) { typed(k); k.Type(kCtrlLeft).Type(kCtrlLeft).Type(kCtrlRight).Type(kCtrlRight); },
         "abc  def", 8, false, 0, nullptr},
        {"Ctrl+B and Ctrl+F", [&](auto& k) { typed(k); k.Type(Ctrl('B')).Type(Ctrl('B')).Type(Ctrl('F')); }, "abc  def", 5, false, 0, nullptr},
        {"word left inside a word", [](auto& k) { k.Type("abc def").Type(kLeft).Type(kCtrlLeft); }, "abc def", 4, false, 0, nullptr},
        {"word left over no word", [](auto& k) { k.Type("  ;;").Type(kCtrlLeft); }, "  ;;", 0, false, 0, nullptr},
        {"word right with no further word", [](auto& k) { k.Type("ab  ").Type(kHome).Type(kCtrlRight); }, "ab  ", 4, false, 0, nullptr},
        {"word characters are letters and digits only", [](auto& k) { k.Type("x_9\xe9z").Type(kCtrlLeft); },
         "x_9\xe9z", 4, false, 0, nullptr},
        {"word moves set overwrite", [&](auto& k) { typed(k); k.Type(kIns).Type(kCtrlLeft); }, "abc  def", 5, false, 0, nullptr},
    });
}

// Typed-ahead characters are placed in runs of at most 16, and a run that does not fit is refused
// whole with one beep. 256 characters make 16 runs: 15 of them give 240, and the last would reach
// 256, so the line stays at 240. From 230, 30 characters split into 16 and 14: the first run
// brings 246, the second would need 260 and is refused.
TEST(AnswerEditor, LimitOf255)
{
    const std::string full = Letters(255);
    // What counts is the length the line would get, not the number of keys, so overwriting inside
    // a full line is quiet. With the cursor at 254, "12" would end at 256 and neither character is
    // placed, though the first alone would fit. Tab follows the same rule: from 250 the stop is
    // 256, six blanks, refused; from 247 it is 248, one blank, placed.
    RunCases({
        {"the 256th typed alone beeps", [&](auto& k) { k.TypeSlowly(full + "x"); }, full, 255, false, 1, nullptr},
        {"256 typed ahead: the last run of 16 is refused whole",
         [](auto& k) { k.Type(Letters(256)); }, Letters(240), 240, false, 1, nullptr},
        {"a held run that does not fit is refused whole",
         [](auto& k) { k.TypeSlowly(Letters(250)).Later().Type("0123456789"); }, Letters(250), 250, false, 1, nullptr},
        {"a 17th character places the 16 held first",
         [](auto& k) { k.TypeSlowly(Letters(230)).Later().Type(std::string(20, 'z')); },
         Letters(230) + std::string(20, 'z'), 250, false, 0, nullptr},
        {"the run after 16 is refused alone",
         [](auto& k) { k.TypeSlowly(Letters(230)).Later().Type(std::string(30, 'z')); },
         Letters(230) + std::string(16, 'z'), 246, false, 1, nullptr},
        {"overwrite inside a full line does not beep", [&](auto& k) { k.TypeSlowly(full).Later().Type(kHome).Type("XYZ"); },
         "XYZ" + full.substr(3), 3, false, 0, nullptr},
        {"overwrite up to the limit fits, one more does not",
         [&](auto& k) { k.TypeSlowly(full).Later().Type(kLeft).Type(kLeft).Type(kLeft).Later().Type("ABC").Later().Type(kLeft).Later().Type("12"); },
         full.substr(0, 252) + "ABC", 254, false, 1, nullptr},
        {"insert into a full line beeps", [&](auto& k) { k.TypeSlowly(full).Later().Type(kHome).Type(kIns).Later().Type("X"); },
         full, 0, true, 1, nullptr},
        {"tab at 250 beeps and places nothing", [](auto& k) { k.TypeSlowly(Letters(250)).Later().Type(kTab); },
         Letters(250), 250, false, 1, nullptr},
        {"tab at 247 places 1", [](auto& k) { k.TypeSlowly(Letters(247)).Later().Type(kTab); },
         Letters(247) + " ", 248, false, 0, nullptr},
        {"right at the end of a full line beeps", [&](auto& k) { k.TypeSlowly(full).Later().Type(kRight); },
         full, 255, false, 1, nullptr},
    });
}

TEST(AnswerEditor, KeysThatBeepOrAreIgnored)
{
    // Close relatives fall on different sides: Ctrl+Home beeps while Alt+Home is ignored, Shift+F1
    // beeps while plain F1 is ignored, and Alt with a hyphen beeps while Alt with a comma is
    // ignored. A change to how a modifier is handled must keep both lists true.
    const Key beeping[] = {
        Key::Named(KeyName::Up), Key::Named(KeyName::Down), Key::Named(KeyName::PageUp), Key::Named(KeyName::PageDown),
        Key::Named(KeyName::Home, kModCtrl), Key::Named(KeyName::PageUp, kModCtrl), Key::Named(KeyName::PageDown, kModCtrl),
        Key::Named(KeyName::BackTab), Ctrl('G'), Ctrl('L'), Key::Character(30), Key::Character(31), Key::Character(0),
        Key::AltChar('x'), Key::AltChar('A'), Key::AltChar('5'), Key::AltChar('-'), Key::AltChar('='),
        Key::FunctionKey(1, kModShift), Key::FunctionKey(5, kModCtrl), Key::FunctionKey(12, kModAlt), Key::Of(KeyKind::Refused),
    };
    const Key silent[] = {
        Key::FunctionKey(1), Key::FunctionKey(12), Key::Named(KeyName::Up, kModCtrl), Key::Named(KeyName::Down, kModCtrl),
        Key::Named(KeyName::Insert, kModCtrl), Key::Named(KeyName::Delete, kModCtrl), Key::Named(KeyName::KeypadCentre),
        Key::Named(KeyName::Left, kModAlt), Key::Named(KeyName::Home, kModAlt), Key::AltChar(','), Key::AltChar(127),
        Key::AltChar(8),
    };
    const auto check = [](const Key& key, int bells, const std::string& which) {
        SCOPED_TRACE(which);
        ScriptedKeyboard keyboard;
        // Leaves the cursor at 1 inside "ab" with insert mode on, so that a key which moves, edits
        // or switches the mode shows in the checks below. Left comes before Ins because Left sets
        // overwrite.
        keyboard.Type("ab").Type(kLeft).Type(kIns).Type(key);
        const Edited edited = Edit(keyboard);
        EXPECT_EQ(edited.bells, bells);
        EXPECT_EQ(edited.answer.line, "ab");
        EXPECT_EQ(edited.answer.cursor, 1u);
        EXPECT_TRUE(edited.answer.insert) << "mode kept";
        EXPECT_EQ(ScreenChars(edited.screen, 5, 1, 3), "ab.");
    };
    for (size_t i = 0; i < std::size(beeping); ++i) check(beeping[i], 1, "beeping key " + std::to_string(i));
    for (size_t i = 0; i < std::size(silent); ++i) check(silent[i], 0, "silent key " + std::to_string(i));
}

TEST(AnswerEditor, CtrlTSwitchesTheFunctionKeyLineSilently)
{
    ScriptedKeyboard keyboard;
    // Three switches, on, off and on again, leave the line on. The Ins between them shows that
    // Ctrl+T, unlike the cursor keys, keeps insert mode.
    keyboard.Type("a").Type(Ctrl('T')).Type(kIns).Type(Ctrl('T')).Type(Ctrl('T'));
    const Edited edited = Edit(keyboard);
    EXPECT_TRUE(edited.screen.function_key_line);
    EXPECT_TRUE(edited.answer.insert);
    EXPECT_EQ(edited.bells, 0);
    EXPECT_EQ(RowChars(edited.screen, 25), std::string(79, '.') + " ") << "nothing shown at once";
}

TEST(AnswerEditor, CursorShapeWhileWaitingAndOnePresentPerWait)
{
    ScriptedKeyboard keyboard;
    // The pauses give four separate waits: before a, Ins, b and Enter. The second and third frames
    // thus stand on either side of the switch to insert mode, where the cursor changes from
    // underline to half block.
    keyboard.TypeSlowly("a").Later().Type(kIns).Later().Type("b").Later().Type(kEnter);
    RecordingDisplay display;
    std::vector<testing::ShownFrame> at_wait;
    // Runs while the editor is waiting and copies the newest frame. What the user sees at that
    // moment cannot be read from the final state, in which the cursor is already hidden.
    keyboard.on_wait = [&] { at_wait.push_back(display.last()); };
    const Edited edited = Edit(keyboard, 5, 1, &display);
    ASSERT_TRUE(edited.entered);
    // Asserted rather than expected, since the checks below index the entries 0 to 3.
    ASSERT_EQ(at_wait.size(), 4u);
    const CursorShape shapes[] = {CursorShape::Underline, CursorShape::Underline, CursorShape::HalfBlock, CursorShape::HalfBlock};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(at_wait[i].cursor_shown) << i;
        EXPECT_EQ(at_wait[i].cursor_shape, shapes[i]) << i;
        EXPECT_EQ(at_wait[i].cursor_row, 5);
    }
    EXPECT_EQ(at_wait[1].cursor_column, 2);
    EXPECT_EQ(at_wait[3].cursor_column, 3);
    ScreenState waiting;
    waiting.cells = at_wait[3].cells;
    EXPECT_EQ(ScreenChars(waiting, 5, 1, 3), "ab.");
    // The 25 rows of dots took 25 frames; then one frame before each wait.
    EXPECT_EQ(display.frames.size(), 25u + 4u);
    EXPECT_FALSE(edited.screen.cursor_shown) << "hidden once the answer is finished";
}

// The answer runs on over the following rows, and at the bottom of the text
// area the area scrolls with the whole answer.
TEST(AnswerEditor, RightEdgeAndBottomRow)
{
    struct Shown {
        int row, column;
        std::string text;
    };
    struct EdgeCase {
        const char* name;
        std::function<void(ScriptedKeyboard&)> script;  // ends without Enter
        int row, column;                                 // where the answer starts
        std::string line;
        size_t cursor;
        std::vector<Shown> shown;
        int cursor_row, cursor_column;
        uint32_t scrolls;
    };
    const std::string dots(10, '.');
    // From (24, 71), 95 letters take 10 cells on the first row, 80 on the next and 5 on a third.
    // Two rows are lacking below row 24, so the area scrolls twice, the first part ends up on row
    // 22 and the cursor at column 6 of row 24. In the last case the text fills column 80 while the
    // cursor is still at index 1, which needs no new row; End moves it to index 10, whose cell
    // lies on the next row, and that causes the one scroll.
    const EdgeCase cases[] = {
        {"reaching column 80 blanks column 1 of the next row", [](auto& k) { k.Type("0123456789"); }, 5, 71,
         "0123456789", 10, {{5, 71, "0123456789"}, {6, 1, " ."}}, 6, 1, 0},
        {"on row 24 the area scrolls, the answer moves up and left from column 1 goes to column 80 above",
         [](auto& k) { k.Type("0123456789").Type(kLeft); }, 24, 71, "0123456789", 9,
         {{23, 61, dots + "0123456789"}, {24, 1, std::string(80, ' ')}, {25, 1, std::string(79, '.') + " "}}, 23, 80, 1},
        {"a long answer scrolls once per row it needs", [](auto& k) { k.Type(Letters(95)); }, 24, 71, Letters(95), 95,
         {{22, 71, Letters(10)}, {23, 1, Letters(90).substr(10)}, {24, 1, Letters(95).substr(90) + " "}}, 24, 6, 2},
        {"a cursor past column 80 starts the answer on the next row", [](auto& k) { k.Type("ab"); }, 5, 81, "ab", 2,
         {{6, 1, "ab."}, {5, 80, "."}}, 6, 3, 0},
        {"and the start itself scrolls on row 24", [](auto&) {}, 24, 81, "", 0, {}, 24, 1, 1},
        {"backspace across the row boundary", [](auto& k) { k.Type("0123456789X").Type(kBackspace); }, 5, 71,
         "0123456789", 10, {{6, 1, " ."}}, 6, 1, 0},
        {"inserting pushes the last character onto the next row",
         [](auto& k) { k.Type("0123456789").Type(kHome).Type(kIns).Type("X"); }, 5, 71, "X0123456789", 1,
         {{5, 71, "X012345678"}, {6, 1, "9."}}, 5, 72, 0},
        {"End past column 80 on row 24 scrolls",
         [](auto& k) { k.Type("012345678").Type(kHome).Type(kIns).Type("X").Later().Type(kEnd); }, 24, 71,
         "X012345678", 10, {{23, 71, "X012345678"}}, 24, 1, 1},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedKeyboard keyboard;
        c.script(keyboard);
        const Edited e = Edit(keyboard, c.row, c.column);
        EXPECT_EQ(e.failure, Message::InputPastEndOfFile);
        EXPECT_EQ(e.answer.line, c.line);
        EXPECT_EQ(e.answer.cursor, c.cursor);
        for (const Shown& s : c.shown)
            EXPECT_EQ(ScreenChars(e.screen, s.row, s.column, static_cast<int>(s.text.size())), s.text)
                << "row " << s.row << ", column " << s.column;
        EXPECT_EQ(e.screen.row, c.cursor_row);
        EXPECT_EQ(e.screen.column, c.cursor_column);
        EXPECT_EQ(e.screen.scrolls, c.scrolls);
    }
}

// The break mark goes at the cursor, over the answer, and runs on over the
// right edge like any text.
TEST(AnswerEditor, BreakWritesAtTheCursorAndEnds)
{
    struct BreakCase {
        const char* name;
        Key brk;
        int column;
        std::string typed;
        int lefts;
        std::vector<std::pair<int, std::string>> rows;  // from the start column on that row, else column 1
    };
    // The mark is 7 characters long. After "abc" and one Left the cursor is on the c, so the mark
    // replaces it: "ab*Break*". From column 75 the answer takes 75 to 77, so "*Br" fills 78 to 80
    // and "eak*" goes on at column 1 of row 6.
    const BreakCase cases[] = {
        {"Ctrl+Break", Key::Of(KeyKind::Break), 1, "abc", 1, {{5, "ab*Break*."}}},
        {"Ctrl+C", Ctrl('C'), 1, "abc", 1, {{5, "ab*Break*."}}},
        {"at the right edge", Key::Of(KeyKind::Break), 75, "abc", 0, {{5, "abc*Br"}, {6, "eak*.."}}},
    };
    for (const BreakCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedKeyboard keyboard(c.typed);
        for (int i = 0; i < c.lefts; ++i) keyboard.Type(kLeft);
        // Two keys follow the break so that the dropping can be counted: pending input is to be
        // discarded once, and both go with it.
        keyboard.Type(c.brk).Type("zz");
        const Edited e = Edit(keyboard, 5, c.column);
        EXPECT_TRUE(e.broke);
        EXPECT_EQ(keyboard.discards, 1);
        EXPECT_EQ(keyboard.keys_discarded, 2u) << "the keys after the break are dropped";
        for (const auto& [row, text] : c.rows)
            EXPECT_EQ(ScreenChars(e.screen, row, row == 5 ? c.column : 1, static_cast<int>(text.size())), text);
    }
}

TEST(AnswerEditor, EnterGoesToTheEndOfTheLine)
{
    ScriptedKeyboard keyboard("abcdef");
    // Home and Right put the cursor at 1, so the 6 expected below can only come from Enter's own
    // move to the end.
    keyboard.Type(kHome).Type(kRight).Type(kEnter);
    const Edited e = Edit(keyboard);
    EXPECT_TRUE(e.entered);
    EXPECT_EQ(e.answer.line, "abcdef");
    EXPECT_EQ(e.answer.cursor, 6u);
    EXPECT_EQ(e.screen.column, 7);
    EXPECT_EQ(e.answer.enter_row, 5);
    EXPECT_FALSE(e.screen.cursor_shown);
}

}  // namespace
}  // namespace talvorin
