// The screenimage command itself, run as a process on real files: build and
// dump undo each other, and damaged or foreign input is refused in one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "cell_buffers.h"
#include "screenimage/image_source.h"
#include "testbed/temp_dir.h"
#include "tool_run.h"

namespace talvorin::testing {
namespace {

// Each test writes its input into a temporary folder, starts the built tool through RunTool, then
// compares the exit code, both output streams and the files left behind. The exit codes follow one
// scheme: 0 when the work is done, 1 when a file is refused, 2 when the command line is wrong.
// Expected images and sources come from the same library functions for formatting and header
// building, so the command is held to byte-for-byte agreement with them. The table of refusals
// drives one parameterised test, while missing paths, an existing target and usage have tests of
// their own.
TEST(Tool, DumpAndBuildUndoEachOther)
{
    for (const CellBuffer& cells : {EveryCodeCells(), EveryAttributeBlanks(), RandomCells(11)}) {
        TempDir dir;
        const std::string image = WholeScreenImage(cells);
        WriteFile(dir.File("A.BSV"), image);

        // With a second path, dump writes the source there and must stay silent; the call with the
        // image alone, further down, has to put the same text on standard output.
        const ProcessRun dump = RunTool({"dump", dir.File("A.BSV"), dir.File("a.txt")});
        ASSERT_EQ(dump.exit_code, 0) << dump.err;
        EXPECT_EQ(dump.err, "");
        const std::string source = ReadFile(dir.File("a.txt"));
        EXPECT_EQ(source, FormatImageSource(cells));

        // Building from the dumped text and comparing with the first image catches any cell that
        // the text form would lose.
        const ProcessRun build = RunTool({"build", dir.File("a.txt"), dir.File("B.BSV")});
        ASSERT_EQ(build.exit_code, 0) << build.err;
        EXPECT_EQ(ReadFile(dir.File("B.BSV")), image);

        const ProcessRun to_stdout = RunTool({"dump", dir.File("B.BSV")});
        ASSERT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
        EXPECT_EQ(to_stdout.out, source);
    }
}

// A trailing end-of-file byte, common in old image files, is reported and left out.
TEST(Tool, DumpReportsBytesAfterTheScreen)
{
    TempDir dir;
    const CellBuffer cells = RandomCells(5);
    WriteFile(dir.File("EOF.BSV"), WholeScreenImage(cells) + "\x1A");
    const ProcessRun dump = RunTool({"dump", dir.File("EOF.BSV")});
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    EXPECT_EQ(dump.out, FormatImageSource(cells));
    // The notice goes to standard error and the exit code stays 0, so a source piped from standard
    // output is not mixed with it.
    EXPECT_EQ(dump.err, "screenimage: " + dir.File("EOF.BSV") + ": the 1 bytes after the screen data are left out\n");
}

struct ToolRefusal {
    const char* name;
    const char* command;
    std::string contents;  // of the file handed to the command
    // Null when the message depends on the contents: the test then works out the line number
    // itself.
    const char* expected;  // follows "screenimage: <file>"
};

// Overwrites one cell with a letter just past the hex digits. The text keeps its length and line
// breaks, so the line to be reported can still be counted from the damaged text.
std::string DamagedSource()
{
    std::string text = FormatImageSource(RandomCells(9));
    const size_t at = text.find("\n[foreground]\n");
    // The match starts at the newline before the row, so adding 1 lands on the '|' and row + 1 is
    // the cell in column 1.
    const size_t row = text.find("\n|", at + 1) + 1;  // row 1 of [foreground]
    text[row + 1] = 'g';
    return text;
}

int LineOfFirstForegroundRow(const std::string& text)
{
    const size_t row = text.find("\n|", text.find("\n[foreground]\n") + 1) + 1;
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(row), '\n'));
}

// Each entry breaks one rule and keeps to those checked before it: the partial image, for example,
// announces 4 bytes and holds 4, so only its offset and length can be refused. Contents with a
// zero byte need an explicit length, or the string would end at that byte.
const ToolRefusal kToolRefusals[] = {
    {"dump_short_header", "dump", std::string("\xFD\x00\xB8", 3),
     ": too short for a screen image: 3 bytes, the header alone takes 7"},
    {"dump_short_data", "dump", ImageFileHeader(0xFD, 0xB800, 0, 4000) + std::string(1000, 'x'),
     ": damaged: the header announces 4000 data bytes, the file holds 1000"},
    {"dump_other_segment", "dump", ImageFileHeader(0xFD, 0xA000, 0, 4000) + std::string(4000, 'x'),
     ": not a screen image: its data belong to segment 0xA000, the colour text screen is 0xB800"},
    {"dump_partial_image", "dump", ImageFileHeader(0xFD, 0xB800, 160, 4) + "AbCd",
     ": not a whole-screen image: offset 160, length 4 (a whole screen is offset 0, length 4000)"},
    {"dump_other_kind", "dump", ImageFileHeader(0x00, 0xB800, 0, 4000) + std::string(4000, 'x'),
     ": not a whole-screen image: kind byte 0x00, expected 0xFD"},
    {"show_short_header", "show", "", ": too short for a screen image: 0 bytes, the header alone takes 7"},
    {"show_short_data", "show", ImageFileHeader(0xFD, 0xB800, 0, 10) + "12345", ": damaged: the header announces 10 data bytes, the file holds 5"},
    {"show_other_segment", "show", ImageFileHeader(0xFD, 0xB000, 0, 2) + "ab",
     ": not a screen image: its data belong to segment 0xB000, the colour text screen is 0xB800"},
    {"build_malformed_source", "build", DamagedSource(), nullptr},
};

// GoogleTest finds this by argument type and shows the case's name in place of the struct's raw
// bytes.
void PrintTo(const ToolRefusal& c, std::ostream* out) { *out << c.name; }

class ToolRefuses : public ::testing::TestWithParam<ToolRefusal> {};

TEST_P(ToolRefuses, WithOneLineOnStandardErrorAndNoOutput)
{
    const ToolRefusal& c = GetParam();
    TempDir dir;
    const std::string input = dir.File("INPUT");
    WriteFile(input, c.contents);
    const std::string output = dir.File("OUTPUT");
    const std::string expected =
        c.expected ? c.expected
                   : ":" + std::to_string(LineOfFirstForegroundRow(c.contents)) +
                         ": column 1: 'g' (U+0067) is no foreground: write a hex digit 0 to 9 or A to F";
    // Held as a std::string so that the comparison with "show" below compares text, not pointers.
    const std::string command = c.command;
    std::vector<std::string> args = {command, input};
    // A second path after show would be wrong usage and end with 2, hiding the refusal under test.
    if (command != "show") args.push_back(output);

    const ProcessRun run = RunTool(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "screenimage: " + input + expected + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(output));
    // A refused run must not leave a half-finished file beside the target either.
    EXPECT_FALSE(std::filesystem::exists(output + ".partial"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, ToolRefuses, ::testing::ValuesIn(kToolRefusals),
                         [](const auto& named) { return std::string(named.param.name); });

TEST(Tool, RefusedBuildLeavesTheOldImageAlone)
{
    TempDir dir;
    WriteFile(dir.File("bad.txt"), DamagedSource());
    // Text that no build would produce, so even a partial overwrite shows up in the comparison.
    WriteFile(dir.File("KEEP.BSV"), "the image in use");
    const ProcessRun run = RunTool({"build", dir.File("bad.txt"), dir.File("KEEP.BSV")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(ReadFile(dir.File("KEEP.BSV")), "the image in use");
}

TEST(Tool, MissingFilesAndFoldersAreRefused)
{
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"dump", dir.File("NONE.BSV")}, dir.File("NONE.BSV") + ": cannot be opened: No such file or directory"},
        {{"show", dir.path()}, dir.path() + ": is a folder, not a file"},
        {{"build", dir.File("none.txt"), dir.File("X.BSV")}, dir.File("none.txt") + ": cannot be read"},
        {{"build", dir.path(), dir.File("X.BSV")}, dir.path() + ": cannot be read"},
    };
    for (const auto& c : cases) {
        const ProcessRun run = RunTool(c.args);
        EXPECT_EQ(run.exit_code, 1) << c.args[0];
        EXPECT_EQ(run.err, "screenimage: " + c.expected + "\n");
    }
    // The source is valid here, which leaves the missing target folder as the one reason to
    // refuse; the tool is not expected to create it.
    WriteFile(dir.File("ok.txt"), FormatImageSource(RandomCells(1)));
    const ProcessRun unwritable = RunTool({"build", dir.File("ok.txt"), dir.File("no/such/folder/X.BSV")});
    EXPECT_EQ(unwritable.exit_code, 1);
    EXPECT_EQ(unwritable.err, "screenimage: " + dir.File("no/such/folder/X.BSV") +
                                  ": cannot be written: No such file or directory\n");
}

TEST(Tool, HelpAndWrongUsage)
{
    const ProcessRun help = RunTool({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "");
    for (const char* part : {"screenimage build SOURCE IMAGE", "screenimage dump IMAGE [SOURCE]",
                             "screenimage show IMAGE", "shop's name"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;

    // In turn: no command, an unknown one, too few arguments for build and for dump, one too many
    // for show, and an unknown option.
    const std::vector<std::string> wrong[] = {{}, {"paint", "A.BSV"}, {"build", "only.txt"},
                                              {"dump"}, {"show", "A.BSV", "B.BSV"},
                                              {"--version", "A.BSV"}};
    for (const auto& args : wrong) {
        const ProcessRun run = RunTool(args);
        // The empty case has no args[0] to print, so it gets a label of its own.
        EXPECT_EQ(run.exit_code, 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_NE(run.err.find("usage: screenimage build SOURCE IMAGE"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace talvorin::testing
