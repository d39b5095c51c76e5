// The pseudo-terminal harness itself, driven by small shell commands: what a
// program writes lands in the right cells, the terminal answers and resizes
// like a real one, and input, output, environment and exit reach the test.
#include <signal.h>
#include <unistd.h>
#include <termios.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>

#include "support/pty_harness.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {
namespace {

// Starts `script` under /bin/sh and waits for it to end with status 0.
void RunScript(PtyHarness& pty, const std::string& script)
{
    // ASSERT in this void helper returns from the helper alone: after a failure here the calling
    // test still goes on to its own checks, against whatever is on the screen.
    ASSERT_TRUE(pty.Start(PtyOptions::Shell(script)));
    // Callers read the screen straight after this without another wait, so the exit wait has to
    // come first and leave the script's output in the cells.
    ASSERT_EQ(pty.WaitForExit(), ExitStatus::Code(0)) << pty.Dump();
}

TEST(PtyHarnessScreen, ColoursAndAttributesLandInCells)
{
    struct Case {
        const char* sgr;
        int fg, bg;
        bool bold, blink;
    };
    const Case cases[] = {
        {"0", -1, -1, false, false},    // the terminal's default colours
        {"34;41", 4, 1, false, false},  // blue on red
        {"93", 11, -1, false, false},   // bright foregrounds come as indices 8-15
        {"97;40", 15, 0, false, false},
        {"38;5;12", 12, -1, false, false},  // 256-colour form of a bright colour
        {"48;5;6", -1, 6, false, false},
        {"1;33", 3, -1, true, false},  // bold stays bold, the colour is not brightened
        {"5;37;44", 7, 4, false, true},
    };
    // One printf draws all cases in a row, so case i lands in column i + 1: "34;41" becomes
    // \033[0;34;41mX in column 2. The leading 0 resets what the case before it set; without it the
    // bold of "1;33" would carry over into the next X.
    std::string script = "printf '";
    for (const Case& c : cases) script += "\\033[0;" + std::string(c.sgr) + "mX";
    script += "\\033[0m'";
    PtyHarness pty;
    RunScript(pty, script);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const ScreenCell cell = pty.Cell(1, static_cast<int>(i) + 1);
        SCOPED_TRACE(std::string("SGR ") + c.sgr);
        EXPECT_EQ(cell.ch, U'X');
        EXPECT_FALSE(cell.erased);
        EXPECT_EQ(cell.fg, c.fg);
        EXPECT_EQ(cell.bg, c.bg);
        EXPECT_EQ(cell.bold, c.bold);
        EXPECT_EQ(cell.blink, c.blink);
    }
    // The first column after the last X was never written. It must read as erased, which tells an
    // untouched cell from one that holds a printed character.
    EXPECT_TRUE(pty.Cell(1, static_cast<int>(std::size(cases)) + 1).erased);
}

TEST(PtyHarnessScreen, TextBellAndReverseAreSeen)
{
    PtyHarness pty;
    // The doubled backslashes leave the octal escapes for the shell's printf to turn into bytes.
    // From column 5 on, each character takes one cell however many bytes it has: d 5, é 6, j 7, ▓
    // 8, the space 9 and the reversed R 10.
    RunScript(pty, "printf '\\033[3;5Hd\\303\\251j\\342\\226\\223 \\033[7mR\\033[0m\\a\\a'");
    EXPECT_TRUE(pty.terminal().TextAt(3, 5, "déj▓ R"));
    EXPECT_EQ(pty.Cell(3, 7).ch, U'j');
    EXPECT_EQ(pty.Cell(3, 8).Utf8(), "▓");
    EXPECT_TRUE(pty.Cell(3, 10).reverse);
    EXPECT_EQ(pty.terminal().Find("▓ R"), std::make_pair(3, 8));
    // Columns 1 to 4 were jumped over by the cursor move, yet the row text fills them with spaces,
    // so an offset in it still matches a column.
    EXPECT_EQ(pty.RowText(3).substr(0, 4), "    ");
    EXPECT_EQ(pty.terminal().bells(), 2);
}

// The program's output is read in pieces that may end inside a character.
TEST(PtyHarnessScreen, CharactersCutBetweenReadsShowWhole)
{
    // The terminal is fed directly, with no process behind it, because the sizes of reads from a
    // real program cannot be controlled.
    VirtualTerminal vt(3, 20);
    // Eleven bytes go in as eleven feeds and must come out as six cells. The decoder therefore has
    // to keep an unfinished character from one Feed to the next.
    for (const char byte : std::string("d\xc3\xa9j\xe2\x94\x80\xe2\x96\x93x")) vt.Feed(std::string_view(&byte, 1));
    EXPECT_TRUE(vt.TextAt(1, 1, "déj─▓x")) << vt.Dump();
    // A character that never gets its end still shows as broken, and what follows it as itself.
    vt.Feed("\x1b[2;1H\xe2\x94");
    // "A" cannot continue the three-byte character begun by e2 94. The pending bytes become one
    // U+FFFD in column 2's left neighbour, and "A" keeps a cell of its own.
    vt.Feed("A");
    EXPECT_EQ(vt.Cell(2, 1).ch, U'\uFFFD');
    EXPECT_EQ(vt.Cell(2, 2).ch, U'A');
}

TEST(PtyHarnessScreen, PcPaletteMapsBothWays)
{
    // PC 1 blue, 3 cyan, 4 red, 6 brown, 9 light blue, 14 yellow on the ANSI palette.
    const std::pair<int, int> pairs[] = {{0, 0}, {1, 4}, {3, 6}, {4, 1}, {6, 3}, {7, 7}, {9, 12}, {14, 11}, {15, 15}};
    // The two palettes differ by swapping bit 0 and bit 2 of the index, while bits 1 and 3 stay:
    // PC 1 (0001) is 4 (0100), and PC 9 (1001) is 12 (1100). Values such as 0, 7 and 15 map to
    // themselves.
    for (const auto& [pc, ansi] : pairs) {
        EXPECT_EQ(TerminalColourOfPc(pc), ansi) << "PC colour " << pc;
        EXPECT_EQ(PcColourOfTerminal(ansi), pc) << "terminal colour " << ansi;
    }
    for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(PcColourOfTerminal(TerminalColourOfPc(pc)), pc);
    // -1 is the terminal's default colour, which has no PC number, and 16 is the first index past
    // the sixteen colours. Both give -1 rather than a wrapped value.
    EXPECT_EQ(PcColourOfTerminal(-1), -1);
    EXPECT_EQ(PcColourOfTerminal(16), -1);
}

TEST(PtyHarnessScreen, PcAttributeOfACell)
{
    PtyHarness pty;
    // Yellow on blue blinking, grey on black, default colours, bright background, bold.
    RunScript(pty, "printf '\\033[93;44;5mA\\033[0;37;40mB\\033[0mC\\033[0;37;104mD\\033[0;1;37;40mE'");
    // The attribute is blink in bit 7, background in bits 4 to 6 and foreground in bits 0 to 3.
    // Yellow is terminal 11, PC 14; blue is terminal 4, PC 1; so 0x80 + 0x10 + 0x0E = 0x9E.
    EXPECT_EQ(PcAttributeOf(pty.Cell(1, 1)), 0x9E);
    EXPECT_EQ(PcAttributeOf(pty.Cell(1, 2)), 0x07);
    EXPECT_EQ(PcAttributeOf(pty.Cell(1, 3)), -1);
    // A bright background needs a fourth background bit, but that bit means blink in the PC byte,
    // so the cell has no attribute and gives -1.
    EXPECT_EQ(PcAttributeOf(pty.Cell(1, 4)), -1);
    // Bold has no bit in the PC byte either. Without SetBoldBrightens such a cell gives -1 instead
    // of passing for plain grey on black.
    EXPECT_EQ(PcAttributeOf(pty.Cell(1, 5)), -1);
}

TEST(PtyHarnessScreen, BoldBrightensADarkForegroundOnEightColourTerminals)
{
    // Bold red, bold bright red, bold in the default colour, bold red blinking on blue.
    const std::string bytes = "\033[0;1;31;40mA\033[0;1;91;40mB\033[0;1mC\033[0;1;5;31;44mD";
    struct Case {
        bool bold_brightens;
        int attributes[4];
    };
    // With brightening on, A's bold red becomes bright red, PC 12, hence 0x0C. D adds blue
    // background and blink: 0x80 + 0x10 + 0x0C = 0x9C. B is already bright and C has the default
    // colour, so bold cannot be turned into brightness there and both stay -1.
    const Case cases[] = {{false, {-1, -1, -1, -1}}, {true, {0x0C, -1, -1, 0x9C}}};
    for (const Case& c : cases) {
        VirtualTerminal vt;
        vt.SetBoldBrightens(c.bold_brightens);
        vt.Feed(bytes);
        for (int column = 1; column <= 4; ++column)
            EXPECT_EQ(PcAttributeOf(vt.Cell(1, column)), c.attributes[column - 1])
                << "column " << column << (c.bold_brightens ? ", bold brightens" : "");
    }
}

TEST(PtyHarnessScreen, CursorShapeVisibilityAndPlace)
{
    struct Case {
        const char* sequence;
        CursorLook shape;
        bool blinking;
        bool visible;
    };
    // In the "q" sequences an odd number blinks and an even one is steady, so 3 and 4 are the same
    // underline. The last case hides the cursor, stops its blinking and shows it again: the
    // blinking change must survive while the cursor is hidden.
    const Case cases[] = {
        {"", CursorLook::Block, true, true},  // the terminal's own cursor
        {"\\033[4 q", CursorLook::Underline, false, true},
        {"\\033[3 q", CursorLook::Underline, true, true},
        {"\\033[2 q", CursorLook::Block, false, true},
        {"\\033[6 q", CursorLook::Bar, false, true},
        {"\\033[4 q\\033[?25l", CursorLook::Underline, false, false},
        {"\\033[?25l\\033[?12l\\033[?25h", CursorLook::Block, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("after ") + c.sequence);
        // A new harness for each case starts from the terminal's default cursor, so no shape or
        // visibility is left over from the case before.
        PtyHarness pty;
        // The cursor is placed before the sequence is sent, so the row and column checks also show
        // that changing its look does not move it.
        RunScript(pty, std::string("printf '\\033[7;9H") + c.sequence + "'");
        const CursorState cursor = pty.Cursor();
        EXPECT_EQ(cursor.row, 7);
        EXPECT_EQ(cursor.column, 9);
        EXPECT_EQ(cursor.shape, c.shape);
        EXPECT_EQ(cursor.blinking, c.blinking);
        EXPECT_EQ(cursor.visible, c.visible);
    }
}

TEST(PtyHarnessScreen, ScreenTextAndDumpShowTheRows)
{
    PtyHarness pty;
    RunScript(pty, "printf 'one\\r\\n\\r\\n  three   \\033[?25l'");
    // Spaces at the end of a row are dropped and those at its start are kept; empty rows still
    // give a line end. The three spaces printed after "three" therefore do not appear.
    EXPECT_EQ(pty.ScreenText().substr(0, 15), "one\n\n  three\n\n\n");
    const std::string dump = pty.Dump();
    EXPECT_NE(dump.find(" 3|  three\n"), std::string::npos) << dump;
    // The cursor does count the trailing spaces that the row text drops: 2 + 5 + 3 characters put
    // it in column 11.
    EXPECT_NE(dump.find("cursor at row 3, column 11, hidden"), std::string::npos) << dump;
}

// ---------------------------------------------------------------- queries

// A reader in raw mode that asks for the cursor position and shows the reply in hex.
constexpr const char* kAskPosition =
    "stty raw -echo; printf '\\033[5;7H\\033[6n'; "
    "r=$(timeout --foreground 1 head -c 6 | od -An -tx1); stty sane; printf '\\033[1;1H[%s]' \"$r\"";

TEST(PtyHarnessQueries, CursorPositionRequestIsAnswered)
{
    PtyHarness pty;
    RunScript(pty, kAskPosition);
    // The script moved to row 5, column 7 before asking, so the reply is ESC [ 5 ; 7 R. Those are
    // the six bytes that head waits for.
    EXPECT_TRUE(pty.terminal().TextAt(1, 1, "[ 1b 5b 35 3b 37 52]")) << pty.Dump();
    EXPECT_EQ(pty.queries(), 1);
}

TEST(PtyHarnessQueries, AnswersCanBeSwitchedOff)
{
    PtyHarness pty;
    ASSERT_TRUE(pty.Start(PtyOptions::Shell(kAskPosition).NoAnswers()));
    ASSERT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
    // With no reply, the one-second timeout ends the read and the brackets stay empty. The script
    // still exits with 0 because its last command is the printf.
    EXPECT_TRUE(pty.terminal().TextAt(1, 1, "[]")) << pty.Dump();
    // A query is counted when the program asks it, whether or not it is answered.
    EXPECT_EQ(pty.queries(), 1);
}

// ---------------------------------------------------------------- input

TEST(PtyHarnessInput, KeysArriveAsSentAndOutputIsKept)
{
    PtyHarness pty;
    ASSERT_TRUE(pty.Start(PtyOptions::Shell(
        "stty raw -echo; printf 'ready'; r=$(head -c 6 | od -An -tx1); stty sane; printf '\\n[%s]' \"$r\"")));
    // "ready" is printed after the switch to raw mode. Keys sent earlier could be echoed, or have
    // Enter turned into a line feed, by the terminal line.
    ASSERT_TRUE(pty.WaitForText(1, 1, "ready"));
    // The mark is taken once "ready" has arrived, so OutputSince later returns just what the
    // program writes after the key press.
    const size_t mark = pty.Mark();
    // Three bytes for the arrow, two for é and one for Enter make the six that head -c 6 reads;
    // with fewer the script would go on waiting.
    pty.Send("\x1b[Dé\r");
    ASSERT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
    EXPECT_TRUE(pty.terminal().TextAt(2, 1, "[ 1b 5b 44 c3 a9 0d]")) << pty.Dump();
    EXPECT_EQ(pty.Output().substr(0, 5), "ready");
    // "stty sane" has turned output processing back on by then, so the script's \n reaches the
    // terminal as \r\n.
    EXPECT_EQ(pty.OutputSince(mark), "\r\n[ 1b 5b 44 c3 a9 0d]");
    EXPECT_EQ(pty.OutputSince(pty.Mark() + 10), "");
}

TEST(PtyHarnessInput, KeysAreEncodedInTheTerminalsCurrentModes)
{
    struct Case {
        const char* mode;  // sent by the program before it reads
        std::function<void(PtyHarness&)> press;
        const char* hex;
    };
    const Case cases[] = {
        {"", [](PtyHarness& p) { p.SendKey(VTERM_KEY_LEFT); }, "1b 5b 44"},
        {"\\033[?1h", [](PtyHarness& p) { p.SendKey(VTERM_KEY_LEFT); }, "1b 4f 44"},  // application cursor keys
        {"", [](PtyHarness& p) { p.SendKey(VTERM_KEY_LEFT, VTERM_MOD_CTRL); }, "1b 5b 31 3b 35 44"},
        {"", [](PtyHarness& p) { p.SendKey(FunctionKey(5)); }, "1b 5b 31 35 7e"},
        {"", [](PtyHarness& p) { p.SendKey(VTERM_KEY_ENTER); }, "0d"},
        {"", [](PtyHarness& p) { p.SendKey(VTERM_KEY_BACKSPACE); }, "7f"},
        {"", [](PtyHarness& p) { p.SendChar(U'c', VTERM_MOD_CTRL); }, "03"},
        {"", [](PtyHarness& p) { p.SendChar(U'é'); }, "c3 a9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        const std::string expected = std::string("[ ") + c.hex + "]";
        // Each byte is two hex digits and a separator, with none after the last: "1b 5b 44" has 8
        // characters, and (8 + 1) / 3 = 3. The script must read exactly this many, or it would
        // block or cut the key short.
        const size_t count = (std::string(c.hex).size() + 1) / 3;
        PtyHarness pty;
        ASSERT_TRUE(pty.Start(PtyOptions::Shell(std::string("stty raw -echo; printf '") + c.mode +
                                                "ready'; r=$(head -c " + std::to_string(count) +
                                                " | od -An -tx1); stty sane; printf '\\n[%s]' \"$r\"")));
        // The mode sequence comes before "ready" in the output, so once the text shows, the
        // terminal has taken in the mode that the key is to be encoded in.
        ASSERT_TRUE(pty.WaitForTextAnywhere("ready"));
        c.press(pty);
        ASSERT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
        EXPECT_TRUE(pty.terminal().TextAt(2, 1, expected)) << pty.Dump();
    }
}

TEST(PtyHarnessInput, StandardInputFromAFile)
{
    TempDir dir;
    WriteFile(dir.File("answers.txt"), "hello there\nsecond\n");
    PtyHarness pty;
    ASSERT_TRUE(pty.Start(PtyOptions::Shell("read a; read b; printf '[%s|%s] ' \"$a\" \"$b\"; [ -t 0 ] || echo notty")
                              .In(dir.path())
                              .StdinFrom("answers.txt")));
    ASSERT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
    EXPECT_TRUE(pty.terminal().TextAt(1, 1, "[hello there|second] notty")) << pty.Dump();
}

TEST(PtyHarnessInput, StandardInputFromAPipe)
{
    PtyHarness pty;
    // The unquoted $(wc -c) drops any padding around the number.
    ASSERT_TRUE(pty.Start(PtyOptions::Shell("printf 'n=%s' $(wc -c)").StdinPipe()));
    pty.WriteStdin("abc");
    pty.WriteStdin(std::string(100000, 'x'));  // more than a pipe holds at once
    // wc prints its count only at end of input, so the pipe must be closed before the exit wait.
    // The count is 3 + 100000.
    pty.CloseStdin();
    ASSERT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
    EXPECT_TRUE(pty.terminal().TextAt(1, 1, "n=100003")) << pty.Dump();
}

TEST(PtyHarnessInput, StandardOutputToAFile)
{
    TempDir dir;
    PtyHarness pty;
    // Only standard output is redirected. Standard error stays on the terminal, which is why the
    // last line shows there and gets \r\n, while the lines in the file keep a bare \n.
    ASSERT_TRUE(pty.Start(PtyOptions::Shell("echo to-file; [ -t 1 ] || echo notty; echo to-terminal >&2")
                              .In(dir.path())
                              .StdoutTo("out.txt")));
    ASSERT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
    EXPECT_EQ(ReadFile(dir.File("out.txt")), "to-file\nnotty\n");
    EXPECT_TRUE(pty.terminal().TextAt(1, 1, "to-terminal"));
    EXPECT_EQ(pty.Output(), "to-terminal\r\n");
}

// ---------------------------------------------------------------- terminal

TEST(PtyHarnessTerminal, ResizeReachesTheProgram)
{
    PtyHarness pty;
    ASSERT_TRUE(pty.Start(PtyOptions::Shell("trap 'stty size; exit 0' WINCH; stty size; while :; do sleep 0.05; done")
                              .Size(24, 70)));
    // The trap is set before the first size is printed, so seeing "24 70" means a resize can no
    // longer arrive too early. The short sleeps matter because the shell runs a trap only between
    // commands.
    ASSERT_TRUE(pty.WaitForText(1, 1, "24 70"));
    pty.Resize(30, 100);
    ASSERT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
    EXPECT_TRUE(pty.terminal().TextAt(2, 1, "30 100")) << pty.Dump();
    // Resize has to change the emulated screen as well as the size the program sees, or the two
    // would disagree about where text lands.
    EXPECT_EQ(pty.terminal().rows(), 30);
    EXPECT_EQ(pty.terminal().columns(), 100);
}

TEST(PtyHarnessTerminal, ClosingTheMasterHangsUp)
{
    PtyHarness pty;
    ASSERT_TRUE(pty.Start(PtyOptions::Shell("trap 'exit 7' HUP; printf ready; while :; do sleep 0.05; done")));
    ASSERT_TRUE(pty.WaitForText(1, 1, "ready"));
    pty.CloseMaster();
    // Status 7 comes from the script's own trap, so it shows that the hangup was delivered; an
    // untrapped one would show as an end by signal.
    EXPECT_EQ(pty.WaitForExit(), ExitStatus::Code(7));
    EXPECT_TRUE(pty.terminal().TextAt(1, 1, "ready"));  // the last screen stays readable
}

TEST(PtyHarnessTerminal, ModesAreReadableAfterTheEnd)
{
    struct Case {
        const char* script;
        bool same;
    };
    const Case cases[] = {
        {"true", true},
        {"stty raw -echo", false},
        {"stty raw -echo; stty sane", false},  // sane is not what the terminal had
        {"saved=$(stty -g); stty raw -echo; stty \"$saved\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        PtyHarness pty;
        RunScript(pty, c.script);
        // The script has already ended, so these are the modes it left behind, not ones it is
        // still using.
        const termios now = pty.SlaveModes();
        EXPECT_EQ(SameModes(now, pty.StartModes()), c.same)
            << "now " << DescribeModes(now) << "\nat start " << DescribeModes(pty.StartModes());
    }
    PtyHarness pty;
    RunScript(pty, "stty -echo");
    EXPECT_EQ(pty.SlaveModes().c_lflag & ECHO, 0u);
    // StartModes is a copy from the start and not a live view: echo is still on in it after the
    // script has switched echo off.
    EXPECT_NE(pty.StartModes().c_lflag & ECHO, 0u);
}

// ---------------------------------------------------------------- process

TEST(PtyHarnessProcess, ExitStatusAndSignals)
{
    struct Case {
        const char* script;
        ExitStatus status;
    };
    // $$ is the shell itself. Its death by a signal must come back as Signal, not as a code such
    // as 143, the 128 + 15 that a shell would report for SIGTERM.
    const Case cases[] = {
        {"exit 0", ExitStatus::Code(0)},
        {"exit 3", ExitStatus::Code(3)},
        {"kill -TERM $$", ExitStatus::Signal(SIGTERM)},
        {"kill -KILL $$", ExitStatus::Signal(SIGKILL)},
    };
    for (const Case& c : cases) {
        PtyHarness pty;
        ASSERT_TRUE(pty.Start(PtyOptions::Shell(c.script)));
        EXPECT_EQ(pty.WaitForExit(), c.status) << c.script;
        EXPECT_FALSE(pty.running());
    }
}

TEST(PtyHarnessProcess, SignalsReachTheProgram)
{
    PtyHarness pty;
    ASSERT_TRUE(pty.Start(PtyOptions::Shell("trap 'echo got-usr1; exit 5' USR1; echo ready; while :; do sleep 0.05; done")));
    ASSERT_TRUE(pty.WaitForText(1, 1, "ready"));
    EXPECT_TRUE(pty.running());
    pty.SendSignal(SIGUSR1);
    EXPECT_EQ(pty.WaitForExit(), ExitStatus::Code(5));
    EXPECT_TRUE(pty.terminal().TextAt(2, 1, "got-usr1"));
}

TEST(PtyHarnessProcess, EnvironmentAndWorkingFolder)
{
    TempDir dir;
    // ${LANG-none} gives "none" only when the variable is unset, not when it is empty, so Unset
    // can be told from an empty value. ${PATH%%:*} keeps the first folder of the path.
    const std::string show = "printf '%s|%s|%s|%s|%s|' \"$TERM\" \"${LANG-none}\" \"${PATH%%:*}\" \"${EXTRA-none}\" \"$(pwd)\"";
    {
        PtyHarness pty;
        RunScript(pty, show);
        // The text stops before the working folder because this run does not choose one.
        const std::string expected = std::string("xterm-256color|C.UTF-8|") + TALVORIN_BUILD_DIR + "|none|";
        EXPECT_TRUE(pty.terminal().TextAt(1, 1, expected)) << pty.Dump();
    }
    {
        PtyHarness pty;
        // EXTRA is given twice, once as a whole entry whose value contains "=" and once as name
        // and value; the later one must win, so "c" is shown.
        ASSERT_TRUE(pty.Start(PtyOptions::Shell(show)
                                  .In(dir.path())
                                  .Env("TERM", "linux")
                                  .Unset("LANG")
                                  .Env("EXTRA=a=b")
                                  .Env("EXTRA", "c")));
        ASSERT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
        const std::string expected = std::string("linux|none|") + TALVORIN_BUILD_DIR + "|c|" + dir.path() + "|";
        EXPECT_TRUE(pty.terminal().TextAt(1, 1, expected)) << pty.Dump();
    }
    {
        // Entries given raw reach the program as they are, duplicates and all.
        PtyOptions options = PtyOptions::Run({"env"});
        options.raw_env = {"COMSPEC=/bin/sh", "comspec=x", "COMSPEC=/bin/false"};
        PtyHarness pty;
        ASSERT_TRUE(pty.Start(options));
        ASSERT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
        const auto first = pty.terminal().Find("COMSPEC=/bin/sh");
        const auto lower = pty.terminal().Find("comspec=x");
        const auto second = pty.terminal().Find("COMSPEC=/bin/false");
        ASSERT_TRUE(first && lower && second) << pty.Dump();
        // env prints one entry per line in the order it received them, so comparing rows compares
        // that order. The names differ in case on purpose: lookups that ignored case would mix
        // them up.
        EXPECT_LT(first->first, lower->first);
        EXPECT_LT(lower->first, second->first);
    }
}

TEST(PtyHarnessProcess, ProgramsAreFoundOnThePath)
{
    PtyHarness pty;
    ASSERT_TRUE(pty.Start(PtyOptions::Run({"printf", "found"})));
    ASSERT_EQ(pty.WaitForExit(), ExitStatus::Code(0));
    EXPECT_TRUE(pty.terminal().TextAt(1, 1, "found"));
    EXPECT_EQ(ProgramPath("console_demo"), std::string(TALVORIN_PROGRAMS_DIR) + "/tprog_console_demo");
}

// Whether process `pid` has ended (gone, or a zombie nobody has reaped yet).
bool Ended(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The line reads "pid (name) state ...", and the name may itself contain a parenthesis, so the
    // last one is the end of the name.
    const size_t name_end = stat.rfind(')');
    // An empty text stands for a process that is gone. Otherwise "4242 (sh) Z ..." counts as ended
    // and "4242 (sh) S ..." does not; the npos test keeps compare from being given a position past
    // the end.
    return stat.empty() || (name_end != std::string::npos && stat.compare(name_end, 3, ") Z") == 0);
}

TEST(PtyHarnessProcess, DestructorEndsTheProgramAndWhatItStarted)
{
    pid_t shell = 0;
    pid_t sleeper = 0;
    {
        PtyHarness pty;
        // Ignored signals stay ignored in the sleep that the shell starts, so neither process goes
        // away on TERM or HUP and SIGKILL is needed for both.
        ASSERT_TRUE(pty.Start(PtyOptions::Shell("trap '' TERM HUP; sleep 30 & echo \"<$!>\"; wait")));
        // Waiting for the closing ">" makes sure that the whole process number has arrived before
        // it is parsed.
        ASSERT_TRUE(pty.WaitForTextAnywhere(">"));
        shell = pty.pid();
        // substr(1) skips the "<", and stoi stops at the ">".
        sleeper = std::stoi(pty.RowText(1).substr(1));
        EXPECT_FALSE(Ended(sleeper));
    }
    // The shell must have ended by the time the destructor returns, so it is checked at once. The
    // sleeper, started by the shell, is given up to 500 waits of 10 ms, five seconds.
    EXPECT_TRUE(Ended(shell));
    // SIGKILL takes a moment to finish a process off.
    for (int i = 0; i < 500 && !Ended(sleeper); ++i) usleep(10'000);
    EXPECT_TRUE(Ended(sleeper));
}

// ---------------------------------------------------------------- failures

TEST(PtyHarnessFailures, AWaitThatNeverHoldsFailsWithTheScreen)
{
    PtyHarness pty;
    ASSERT_TRUE(pty.Start(PtyOptions::Shell("printf 'shown text'; sleep 5")));
    ASSERT_TRUE(pty.WaitForText(1, 1, "shown"));
    // The macro demands exactly one nonfatal failure containing the given text. The inner
    // EXPECT_FALSE must therefore pass, and the failure is the one the wait itself raises, with
    // the numbered screen rows in it.
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(pty.WaitForText(2, 1, "absent", 200)), " 1|shown text");
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(pty.WaitForTextAnywhere("absent", 200)), "still running");
}

TEST(PtyHarnessFailures, AWaitOnAnEndedProgramSaysSo)
{
    PtyHarness pty;
    ASSERT_TRUE(pty.Start(PtyOptions::Shell("printf gone; exit 4")));
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(pty.WaitForTextAnywhere("never")), "exited with status 4");
    // Output written before the exit is still on the screen after the failed wait.
    EXPECT_TRUE(pty.terminal().TextAt(1, 1, "gone"));
}

TEST(PtyHarnessFailures, ProgramsThatCannotStart)
{
    TempDir dir;
    struct Case {
        PtyOptions options;
        const char* reason;
    };
    // Each case breaks a different step of the start, and the reason must name that step. The
    // output case needs a missing folder, since a missing file alone would simply be created.
    const Case cases[] = {
        {PtyOptions::Run({"/nonexistent/program"}), "starting the program failed: No such file"},
        {PtyOptions::Shell("true").In(dir.File("missing")), "changing to the working folder failed"},
        {PtyOptions::Shell("true").StdinFrom(dir.File("missing")), "opening standard input failed"},
        {PtyOptions::Shell("true").StdoutTo(dir.File("missing/out")), "opening standard output failed"},
    };
    for (const Case& c : cases) {
        PtyHarness pty;
        EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(pty.Start(c.options)), c.reason);
        EXPECT_FALSE(pty.running());
    }
}

TEST(PtyHarnessFailures, AProgramThatKeepsRunningFailsTheExitWait)
{
    PtyHarness pty;
    ASSERT_TRUE(pty.Start(PtyOptions::Shell("printf busy; sleep 30")));
    ASSERT_TRUE(pty.WaitForText(1, 1, "busy"));
    ExitStatus status;
    // status is declared outside the macro so that the value returned by the failing wait can be
    // checked afterwards.
    EXPECT_NONFATAL_FAILURE(status = pty.WaitForExit(200), "did not end within 200 ms");
    EXPECT_EQ(status.kind, ExitStatus::Kind::Running);
    // A timed-out wait leaves the program alone; it is the harness's destructor that ends the
    // 30-second sleep.
    EXPECT_TRUE(pty.running());
}

}  // namespace
}  // namespace talvorin::testing
