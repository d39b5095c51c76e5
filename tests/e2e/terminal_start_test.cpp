// What the program sets in the terminal for its run and gives back at its
// end: keypad-transmit mode, so that st's keys send the strings of its entry,
// the cursor shapes of the typing modes, and the cursor shape found at start,
// asked for and given back exactly (at every end of a run: terminal_ends_test).
#include <gtest/gtest.h>

#include <string>

#include "support/closing_helpers.h"
#include "support/intake_session.h"

namespace talvorin::testing {
namespace {

// st sends the key strings its entry names only in keypad-transmit mode: on
// for the run, off while the print command has the terminal and at the end.
TEST(KeypadMode, OnForTheRunOffForTheCommandAndAtTheEnd)
{
    IntakeFolder folder;
    StandInCommand print("PRINT", "echo 'command runs'; read line");
    IntakeSession session{folder};
    PtyHarness& pty = session.pty;
    ASSERT_TRUE(session.Start(session.Options().Env("TERM", "st-256color").Env("PATH", print.PathValue())));
    ASSERT_TRUE(session.WaitForTitle());
    EXPECT_EQ(Printable(pty.KeyBytes(VTERM_KEY_LEFT)), "\\EOD");   // the cursor keys' application mode
    EXPECT_EQ(Printable(pty.KeyBytes(VTERM_KEY_KP_1)), "\\EOq");   // and the keypad's

    ASSERT_TRUE(ReachPrintQuestion(session));
    session.Answer("Y");
    ASSERT_TRUE(pty.WaitForTextAnywhere("command runs"));
    EXPECT_EQ(Printable(pty.KeyBytes(VTERM_KEY_LEFT)), "\\E[D");
    EXPECT_EQ(Printable(pty.KeyBytes(VTERM_KEY_KP_1)), "1");
    pty.Send("\r");

    ASSERT_EQ(pty.WaitForExit(), ExitStatus::Code(0)) << pty.Dump();
    EXPECT_EQ(Printable(pty.KeyBytes(VTERM_KEY_LEFT)), "\\E[D");
    EXPECT_EQ(Printable(pty.KeyBytes(VTERM_KEY_KP_1)), "1");
    EXPECT_TRUE(TerminalGivenBack(pty));
}

// abc, Shift+Home, Ins, X, Del give Xbc: in the forms st sends in
// keypad-transmit mode, and in those it sends outside it.
TEST(KeypadMode, StEditingKeysInBothForms)
{
    struct Case {
        const char* what;
        const char* shift_home;
        const char* insert;
        const char* erase;
    };
    const Case cases[] = {
        {"in keypad-transmit mode", "\x1b[1;2H", "\x1b[2~", "\x1b[3~"},
        {"outside it", "\x1b[2J", "\x1b[4h", "\x1b[P"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IntakeFolder folder;
        IntakeSession session{folder};
        ASSERT_TRUE(session.Start(session.Options().Env("TERM", "st-256color")));
        ASSERT_TRUE(session.PassTitle());
        session.Answer(std::string("abc") + c.shift_home + c.insert + "X" + c.erase);
        ASSERT_TRUE(session.AnswerQuestion(kCustomerQuestion, "A"));
        ASSERT_TRUE(session.AnswerQuestion(kItemQuestion, "B"));
        ASSERT_TRUE(session.AnswerQuestion(kAmountQuestion, "C"));
        ASSERT_TRUE(session.PassConfirmation());
        ASSERT_TRUE(session.FinishWithoutPrint());
        EXPECT_EQ(Printable(folder.Log()), Printable(IntakeRecord({"Xbc", "A", "B", "C"})));
    }
}

// mlterm's entry names no cursor style, yet mlterm takes DECSCUSR: insert and
// overwrite look different there.
TEST(CursorShape, MltermShowsTheTwoTypingModes)
{
    IntakeFolder folder;
    IntakeSession session{folder};
    ASSERT_TRUE(session.Start(session.Options().Env("TERM", "mlterm")));
    ASSERT_TRUE(session.PassTitle());
    PtyHarness& pty = session.pty;
    EXPECT_EQ(pty.Cursor().shape, CursorLook::Underline);
    struct Press {
        const char* sent;
        CursorLook look;
    } const presses[] = {{"\x1b[2 q", CursorLook::Block}, {"\x1b[4 q", CursorLook::Underline}};
    for (const Press& press : presses) {
        const size_t mark = pty.Mark();
        pty.Send("\x1b[2~");  // Ins
        ASSERT_TRUE(pty.WaitUntil([&] { return pty.OutputSince(mark).find(press.sent) != std::string::npos; },
                                  "the cursor shape " + Printable(press.sent)));
        ASSERT_TRUE(pty.WaitUntil([&] { return pty.Cursor().shape == press.look; }, "the cursor's look"));
    }
}

// rxvt-unicode neither answers the cursor style request nor names a shape
// to give back in its entry: its own default, a steady block, is what the
// run leaves, not DECSCUSR 0 (a blinking block there).
TEST(CursorShape, UrxvtThatDoesNotSayGetsItsOwnSteadyBlockBack)
{
    for (const char* term : {"rxvt-unicode", "rxvt-unicode-256color"}) {
        SCOPED_TRACE(term);
        IntakeFolder folder;
        IntakeSession session{folder};
        ASSERT_TRUE(session.Start(session.Options().Env("TERM", term).NoAnswers().SetUpTerminal("\x1b[2 q")));
        ASSERT_TRUE(session.PassTitle());
        session.pty.Send("\x1b[2~");  // Ins: the cursor shape changes
        ASSERT_TRUE(session.pty.WaitUntil([&] { return session.pty.Cursor().shape == CursorLook::Block; },
                                          "the insert mode's block"));
        session.pty.Send("\x03");
        ASSERT_TRUE(session.WaitForKeyPrompt());
        ASSERT_EQ(session.PressKeyToEnd(), ExitStatus::Code(0));
        EXPECT_TRUE(TerminalGivenBack(session.pty));
        EXPECT_FALSE(session.pty.Cursor().blinking);
        EXPECT_EQ(CountOf(session.pty.Output(), "\x1b[0 q"), 0u);
    }
}

}  // namespace
}  // namespace talvorin::testing
