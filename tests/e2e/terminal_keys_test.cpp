// Editing keys as each terminal sends them, typed faster than the program
// reads: every key acts, and none takes the key after it along.
#include <gtest/gtest.h>

#include <string>

#include "support/closing_helpers.h"
#include "support/intake_session.h"

namespace talvorin::testing {
namespace {

struct TerminalKeys {
    const char* term;
    const char* home;    // the bytes of the Home key it sends with Shift (where it has a Shift form)
    const char* erase;   // and of Delete
};

const TerminalKeys kTerminals[] = {
    {"rxvt", "\x1b[7$", "\x1b[3$"},
    {"rxvt-unicode", "\x1b[7$", "\x1b[3$"},
    {"Eterm", "\x1b[7$", "\x1b[3$"},
    {"xterm-256color", "\x1b[1;2H", "\x1b[3;2~"},
    {"tmux-256color", "\x1b[1;2H", "\x1b[3;2~"},
    {"screen-256color", "\x1b[1;2H", "\x1b[3;2~"},
    {"linux", "\x1b[1~", "\x1b[3~"},
    {"vt220", "\x1b[1~", "\x1b[3~"},
};

class KeysAtOnce : public ::testing::TestWithParam<TerminalKeys> {};

void PrintTo(const TerminalKeys& t, std::ostream* out) { *out << t.term; }

// abc, Home, X, Delete, Z in one write: X overwrites the a, Delete takes the
// b, Z overwrites the c.
TEST_P(KeysAtOnce, NoKeyIsLost)
{
    const TerminalKeys& t = GetParam();
    IntakeFolder folder;
    IntakeSession session{folder};
    ASSERT_TRUE(session.Start(session.Options().Env("TERM", t.term)));
    ASSERT_TRUE(session.PassTitle());
    session.pty.Send(std::string("abc") + t.home + "X" + t.erase + "Z");
    const int start = kDateQuestion.AnswerColumn();
    ASSERT_TRUE(session.pty.WaitForText(kDateQuestion.row, start, "XZ "));
    ASSERT_TRUE(session.pty.WaitUntil([&] { return session.pty.Cursor().column == start + 2; }, "the cursor after XZ"));
    session.Answer("");
    ASSERT_TRUE(session.AnswerQuestion(kCustomerQuestion, "A"));
    ASSERT_TRUE(session.AnswerQuestion(kItemQuestion, "B"));
    ASSERT_TRUE(session.AnswerQuestion(kAmountQuestion, "C"));
    ASSERT_TRUE(session.PassConfirmation());
    ASSERT_TRUE(session.FinishWithoutPrint());
    EXPECT_EQ(Printable(folder.Log()), Printable(IntakeRecord({"XZ", "A", "B", "C"})));
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeysAtOnce, ::testing::ValuesIn(kTerminals),
                         [](const auto& test) { return TestNameOfTerm(test.param.term); });

}  // namespace
}  // namespace talvorin::testing
