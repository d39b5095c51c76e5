// The program on each kind of terminal a shop has (xterm-like emulators,
// tmux and screen, the Linux console, the old DEC terminals): what the
// operator sees is the screen in its glyphs, with no control text in between.
#include <termios.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "common/charset.h"
#include "terminal/terminfo.h"
#include "support/intake_session.h"
#include "support/terminfo_fixture.h"

namespace talvorin::testing {
namespace {

const char* const kTerminals[] = {"vt100",          "vt102", "screen", "screen-256color", "tmux-256color",
                                  "linux",          "xterm", "xterm-256color"};

// The cells whose glyph is not the image's (colours aside: vt100 has none),
// as PC glyphs or, without UTF-8, as their ASCII stand-ins.
std::vector<std::string> GlyphDifferences(const PtyHarness& pty, const CellBuffer& cells, const CellFilter& skip,
                                          bool utf8 = true)
{
    std::vector<std::string> out;
    for (int row = 1; row <= 25 && out.size() < 8; ++row) {
        for (int column = 1; column <= 80 && out.size() < 8; ++column) {
            if (skip(row, column)) continue;
            const uint8_t code = cells[2 * ((row - 1) * 80 + column - 1)];
            const char32_t want = !utf8                        ? char32_t(PcAsciiStandIn(code))
                                  : code == 0 || code == 0xFF ? U' '
                                                              : PcGlyph(code);
            const ScreenCell got = pty.Cell(row, column);
            if (got.ch == want) continue;
            out.push_back("row " + std::to_string(row) + " column " + std::to_string(column) + ": code " +
                          std::to_string(code) + " shows " + got.Utf8());
        }
    }
    return out;
}

// "Please Wait....." stands over the title image.
bool TitleNotice(int row, int column)
{
    return row == kTitleRow && column >= kTitleColumn && column < kTitleColumn + static_cast<int>(kPleaseWait.size());
}

class Terminals : public ::testing::TestWithParam<const char*> {};

// The date answer typed with edits, so that every kind of cursor move is
// sent: Backspace, Home, End and Left; the answer reads "02-15-72".
constexpr const char* kEditedDate = "12-15-9x\x7f" "2\x1b[H" "0\x1b[F\x1b[D\x1b[D" "7\x1b[1;5D\x1b[1;5C\x1b[F";

// A whole run: the title and the form as their images show them (in their
// colours where the terminal has the palette), answers edited and stored,
// and no padding or other control text among the cells.
void ExpectWholeRun(IntakeSession& run, const IntakeFolder& folder, bool colours)
{
    ASSERT_TRUE(run.WaitForTitle());
    const CellBuffer title = ImageSourceCells("BEGIN");
    std::vector<std::string> wrong;
    EXPECT_TRUE(run.pty.WaitUntil(
        [&] {
            wrong = colours ? ScreenDifferences(run.pty, title, TitleNotice) : GlyphDifferences(run.pty, title, TitleNotice);
            return wrong.empty();
        },
        "the title image"))
        << ::testing::PrintToString(wrong) << run.pty.Dump();
    // Blinking, the blank between the words aside where no colour shows: there
    // every blank looks alike, and the one already there stays.
    for (int column = kTitleColumn; column < kTitleColumn + 16; ++column) {
        if (!colours && kPleaseWait[static_cast<size_t>(column - kTitleColumn)] == ' ') continue;
        EXPECT_TRUE(run.pty.Cell(kTitleRow, column).blink) << "column " << column;
    }

    ASSERT_TRUE(run.PassTitle());
    ASSERT_TRUE(run.FillForm({kEditedDate, "Jos\xc3\xa9 Mu\xc3\xb1oz", "Gold ring", "75"}));
    const auto answers = [](int row, int column) {
        return (row >= kDateQuestion.row && row <= kAmountQuestion.row && column >= kDateQuestion.column) ||
               row == kConfirmationRow;
    };
    wrong = colours ? ScreenDifferences(run.pty, ImageSourceCells("TALVORIN"), answers)
                    : GlyphDifferences(run.pty, ImageSourceCells("TALVORIN"), answers);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong) << run.pty.Dump();
    EXPECT_TRUE(run.pty.WaitForText(kDateQuestion.row, kDateQuestion.AnswerColumn(), "02-15-72 "));
    EXPECT_TRUE(run.pty.WaitForText(kCustomerQuestion.row, kCustomerQuestion.AnswerColumn(), "José Muñoz"));
    ASSERT_TRUE(run.PassConfirmation());
    ASSERT_TRUE(run.FinishWithoutPrint());

    EXPECT_EQ(folder.Log(), IntakeRecord({"02-15-72", "Jos\x82 Mu\xa4oz", "Gold ring", "75"}));
    const std::string& output = run.pty.Output();
    const size_t padding = output.find("$<");
    EXPECT_EQ(padding, std::string::npos) << Printable(output.substr(padding == std::string::npos ? 0 : padding, 60));
}

TEST_P(Terminals, WholeRunShowsTheScreenAndNoControlText)
{
    IntakeFolder folder;
    IntakeSession run(folder);
    ASSERT_TRUE(run.Start(run.Options().Env("TERM", GetParam())));
    ExpectWholeRun(run, folder, std::string(GetParam()).find("256color") != std::string::npos);
    EXPECT_TRUE(TerminalGivenBack(run.pty));
}

// A hostile terminfo entry: one whose cursor move reads a string parameter
// runs on the plain ANSI set; one with delays of hours sends at most a
// second of pad characters for each capability.
TEST(HostileEntry, RunsWholeWithoutItsStringsOrItsDelays)
{
    TerminfoFixture fixture(kHostileTerminals);
    ASSERT_TRUE(fixture.ok());
    for (const char* term : {"tv-hostile-cup", "tv-hostile-setaf", "tv-hostile-pad"}) {
        SCOPED_TRACE(term);
        IntakeFolder folder;
        IntakeSession run(folder);
        ASSERT_TRUE(run.Start(run.Options().Env("TERM", term).Env(fixture.EnvEntry())));
        const bool own_caps = std::string(term) == "tv-hostile-pad";  // the others: 8 colours
        ExpectWholeRun(run, folder, own_caps);
        EXPECT_TRUE(TerminalGivenBack(run.pty));
        // A second of pad characters at the line's speed (38400 bits a second
        // on a pseudo-terminal), nine bits a character as terminfo counts.
        ASSERT_EQ(cfgetospeed(&run.pty.StartModes()), B38400);
        const size_t second = 38400 / 9;
        size_t longest = 0;
        for (size_t run_length = 0; const char c : run.pty.Output()) {
            run_length = c == '\0' ? run_length + 1 : 0;
            longest = std::max(longest, run_length);
        }
        // Two capabilities may follow each other, each with its second.
        EXPECT_LE(longest, 2 * second);
        if (own_caps) {
            EXPECT_GE(longest, second) << "the clear's second of padding";
        }
    }
}

// Whatever the line's output settings turn a carriage return into, the
// program's cursor moves arrive as it sent them.
TEST(LineSettings, CursorMovesArriveAsSent)
{
    IntakeFolder folder;
    IntakeSession run(folder);
    ASSERT_TRUE(run.Start(PtyOptions::Shell("stty ocrnl onocr onlret && exec '" + ProgramPath() + "'").In(folder.path())));
    ExpectWholeRun(run, folder, true);
}

// In a C locale the program asks the terminal whether it decodes UTF-8 all
// the same: one that does shows every cell as on the PC, also when its answer
// comes only after the title is drawn; one that does not, or never answers,
// shows the ASCII stand-ins (accents as their letters). The keys and the log
// are the same either way.
TEST(CLocale, GlyphsAsTheTerminalCanShowThem)
{
    struct Case {
        const char* what;
        bool utf8_terminal;
        bool answers;
        int answer_delay_ms;
        const char* customer;  // as the form shows the answers
        const char* item;
        const char* amount;
    };
    const Case cases[] = {
        {"a terminal that decodes UTF-8", true, true, 0, "José Muñoz", "£5 ring", "¥9"},
        {"one that answers late", true, true, 300, "José Muñoz", "£5 ring", "¥9"},
        {"a terminal of 8-bit characters", false, true, 0, "Jose Munoz", "L5 ring", "Y9"},
        {"a terminal that never answers", true, false, 0, "Jose Munoz", "L5 ring", "Y9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IntakeFolder folder;
        IntakeSession run(folder);
        PtyOptions options = run.Options().Env("LANG", "C").Unset("LC_ALL").Unset("LC_CTYPE");
        options.AnswersAfter(c.answer_delay_ms);
        if (!c.utf8_terminal) options.NotUtf8();
        if (!c.answers) options.NoAnswers();
        ASSERT_TRUE(run.Start(options));
        ASSERT_TRUE(run.WaitForTitle());
        // Every cell of the title: its PC glyph in its colours, or its stand-in.
        const CellBuffer title = ImageSourceCells("BEGIN");
        const bool glyphs = c.utf8_terminal && c.answers;
        const auto differences = [&] {
            return glyphs ? ScreenDifferences(run.pty, title, TitleNotice) : GlyphDifferences(run.pty, title, TitleNotice, false);
        };
        EXPECT_TRUE(run.pty.WaitUntil([&] { return differences().empty(); }, "the title as the terminal can show it"))
            << ::testing::PrintToString(differences());

        ASSERT_TRUE(run.PassTitle());
        ASSERT_TRUE(run.FillForm({"1-2-93", "Jos\xc3\xa9 Mu\xc3\xb1oz", "\xc2\xa3" "5 ring", "\xc2\xa5" "9"}));
        EXPECT_TRUE(run.pty.WaitForText(kCustomerQuestion.row, kCustomerQuestion.AnswerColumn(), c.customer));
        EXPECT_TRUE(run.pty.WaitForText(kItemQuestion.row, kItemQuestion.AnswerColumn(), c.item));
        EXPECT_TRUE(run.pty.WaitForText(kAmountQuestion.row, kAmountQuestion.AnswerColumn(), c.amount));
        ASSERT_TRUE(run.PassConfirmation());
        ASSERT_TRUE(run.FinishWithoutPrint());
        EXPECT_EQ(folder.Log(), IntakeRecord({"1-2-93", "Jos\x82 Mu\xa4oz", "\x9c" "5 ring", "\x9d" "9"}));
        if (glyphs) continue;
        // Apart from the probe's character, nothing outside ASCII went to the terminal.
        std::string output = run.pty.Output();
        const size_t probe = output.find("\xc2\xa3");
        ASSERT_NE(probe, std::string::npos);
        output.erase(probe, 2);
        const auto high = std::find_if(output.begin(), output.end(), [](char ch) { return (ch & 0x80) != 0; });
        EXPECT_EQ(high, output.end()) << "a byte outside ASCII at " << (high - output.begin());
    }
}

// Ins switches between overwrite (underline) and insert (half block). Inside
// tmux (TMUX set) the shape goes to tmux as DECSCUSR, which it passes on to
// the terminal outside; screen's own entry has only its normal and very
// visible cursor.
TEST(TypingModes, InsideTmuxTheCursorShapeGoesThroughToTheTerminalOutside)
{
    struct Case {
        const char* what;
        bool inside_tmux;
        std::string insert;     // sent at Ins
        std::string overwrite;  // sent at Ins again
        bool vterm_shows;       // libvterm understands it: its cursor changes too
    };
    const Terminfo screen = LoadTerminfo("screen");
    const Case cases[] = {
        {"screen inside tmux", true, "\x1b[2 q", "\x1b[4 q", true},
        {"screen itself", false, std::string(TerminfoString(screen, "cvvis")), std::string(TerminfoString(screen, "cnorm")),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IntakeFolder folder;
        IntakeSession run(folder);
        PtyOptions options = run.Options().Env("TERM", "screen");
        if (c.inside_tmux) options.Env("TMUX", "/tmp/tmux-1000/default,4242,0");
        else options.Unset("TMUX");
        ASSERT_TRUE(run.Start(options));
        ASSERT_TRUE(run.PassTitle());
        struct Press {
            const std::string& sent;
            CursorLook look;
        } const presses[] = {{c.insert, CursorLook::Block}, {c.overwrite, CursorLook::Underline}};
        for (const Press& press : presses) {
            const size_t mark = run.pty.Mark();
            run.pty.Send("\x1b[2~");
            ASSERT_TRUE(run.pty.WaitUntil(
                [&] { return run.pty.OutputSince(mark).find(press.sent) != std::string::npos; },
                "the cursor shape " + Printable(press.sent)));
            if (c.vterm_shows) {
                ASSERT_TRUE(
                    run.pty.WaitUntil([&] { return run.pty.Cursor().shape == press.look; }, "the cursor's look"));
            }
        }
    }
}

// A terminal that cannot place the cursor is told so in one line on standard
// error before anything is drawn, and the run ends with status 1; one that
// terminfo does not know still gets the plain ANSI screen.
TEST(UnusableTerminal, RefusedWithOneLineBeforeAnythingIsDrawn)
{
    for (const char* term : {"dumb", "tty33", "lpr"}) {
        SCOPED_TRACE(term);
        IntakeFolder folder;
        IntakeSession run(folder);
        ASSERT_TRUE(run.Start(run.Options().Env("TERM", term)));
        EXPECT_EQ(run.pty.WaitForExit(), ExitStatus::Code(1));
        const std::regex line("talvorin: the terminal type \"" + std::string(term) +
                              "\" cannot place the cursor, so the screen cannot be shown; run talvorin on a "
                              "terminal with TERM=xterm-256color, [^\x1b\r\n]*\r\n");
        EXPECT_TRUE(std::regex_match(run.pty.Output(), line)) << Printable(run.pty.Output());
        EXPECT_TRUE(TerminalGivenBack(run.pty));
        EXPECT_FALSE(folder.HasLog());
    }

    IntakeFolder folder;
    IntakeSession run(folder);
    ASSERT_TRUE(run.Start(run.Options().Env("TERM", "no-such-terminal")));
    EXPECT_TRUE(run.WaitForTitle());
}

// Behind a redirected standard output such a terminal only types: the run goes
// on with no screen, nothing at all is sent to the terminal, and the record is
// written as ever.
TEST(UnusableTerminal, RedirectedOutputRunsOnWithoutAScreen)
{
    IntakeFolder folder;
    IntakeSession run(folder);
    ASSERT_TRUE(run.Start(run.Options().Env("TERM", "dumb").StdoutTo("out.txt")));
    const auto printed = [&](const std::string& text) {
        return run.pty.WaitUntil([&] { return ReadFile(folder.File("out.txt")).find(text) != std::string::npos; },
                                 "\"" + text + "\" in the redirected output");
    };
    ASSERT_TRUE(printed(std::string(kPleaseWait)));
    run.SendInPause(IntakeSession::kQuietKey);
    const std::pair<std::string_view, const char*> steps[] = {
        {kDateQuestion.prompt, "1-4-93\r"}, {kCustomerQuestion.prompt, "Ann\r"}, {kItemQuestion.prompt, "Ring\r"},
        {kAmountQuestion.prompt, "40\r"},   {kConfirmation, " "},               {kAnotherQuestion.prompt, "X\r"},
        {kPrintQuestion.prompt, "N\r"},
    };
    for (const auto& [prompt, keys] : steps) {
        ASSERT_TRUE(printed(std::string(prompt)));
        if (prompt == kConfirmation) run.WaitForPause();
        run.pty.Send(keys);
    }
    EXPECT_EQ(run.pty.WaitForExit(), ExitStatus::Code(0));
    EXPECT_EQ(folder.Log(), IntakeRecord({"1-4-93", "Ann", "Ring", "40"}));
    EXPECT_EQ(Printable(run.pty.Output()), "");
    EXPECT_TRUE(TerminalGivenBack(run.pty));
}

INSTANTIATE_TEST_SUITE_P(EachTerm, Terminals, ::testing::ValuesIn(kTerminals),
                         [](const auto& test) { return TestNameOfTerm(test.param); });

}  // namespace
}  // namespace talvorin::testing
