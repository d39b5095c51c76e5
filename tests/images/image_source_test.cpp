// The text form of screen images: exact both ways for any cell buffer, clean as
// a text file, and strict about what it accepts, naming the line at fault.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cell_buffers.h"
#include "common/charset.h"
#include "screenimage/image_source.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {
namespace {

// Cell buffers become text through FormatImageSource and come back through ParseImageSource. One
// parameterised suite sends whole buffers around that loop. The refusal suite splits a canonical
// text into lines, lets one table entry damage them, joins them again and checks the line and
// message that the parser reports. SplitLines, JoinLines and the row and cell helpers exist for
// that damage. The remaining tests look at the spelling of codes, at harmless edits, and at the
// same parsing done through files on disk.
struct NamedCells {
    const char* name;
    CellBuffer cells;
};

// Twelve buffers: three fixed patterns, one filled with 0xFF and eight random ones. The random
// ones come from fixed seeds, so a failure can be repeated.
std::vector<NamedCells> RoundTripBuffers()
{
    std::vector<NamedCells> buffers = {
        {"every_code", EveryCodeCells()},
        {"every_attribute_on_blanks", EveryAttributeBlanks()},
        {"all_zero", CellBuffer{}},
    };
    CellBuffer all_ff;
    all_ff.fill(0xFF);
    buffers.push_back({"all_ff", all_ff});
    static const char* kRandomNames[] = {"random_1", "random_2", "random_3", "random_4",
                                         "random_5", "random_6", "random_7", "random_8"};
    // Seeds 1 to 8 pick names 0 to 7, so the loop's limit and the name array have to grow
    // together.
    for (uint32_t seed = 1; seed <= 8; ++seed) buffers.push_back({kRandomNames[seed - 1], RandomCells(seed)});
    return buffers;
}

// GoogleTest finds this through the argument's namespace and prints the short name where it would
// otherwise dump the buffer's bytes.
void PrintTo(const NamedCells& c, std::ostream* out) { *out << c.name; }

class SourceRoundTrip : public ::testing::TestWithParam<NamedCells> {};

TEST_P(SourceRoundTrip, CellsToTextAndBackAreExact)
{
    const CellBuffer& cells = GetParam().cells;
    const std::string text = FormatImageSource(cells);
    CellBuffer read{};
    SourceProblem problem;
    // ASSERT ends the test here, since comparing cells after a refused parse would only add noise.
    ASSERT_TRUE(ParseImageSource(text, read, problem)) << "line " << problem.line << ": " << problem.message;
    EXPECT_EQ(read, cells);
    // Formatting what was read must give the same bytes again, so a buffer has one canonical text.
    EXPECT_EQ(FormatImageSource(read), text);
}

// GoogleTest accepts only letters, digits and underscores in these suffixes and wants them unique,
// which limits what the name fields may hold.
INSTANTIATE_TEST_SUITE_P(Buffers, SourceRoundTrip, ::testing::ValuesIn(RoundTripBuffers()),
                         [](const auto& named) { return std::string(named.param.name); });

TEST(SourceText, HoldsNoControlBytesAndOneSpellingPerCode)
{
    const std::string text = FormatImageSource(EveryCodeCells());
    for (const char byte : text) {
        // Plain char may be signed. Without the cast, the UTF-8 bytes from 0x80 up could turn
        // negative and fail the 0x20 check.
        const auto value = static_cast<uint8_t>(byte);
        EXPECT_TRUE(value == '\n' || (value >= 0x20 && value != 0x7F)) << "byte " << int(value);
    }
    std::set<char32_t> spellings;
    for (int code = 0; code < 256; ++code) {
        const char32_t spelling = CellSpelling(static_cast<uint8_t>(code));
        // The insert reports false for a spelling already in the set, so 256 successes mean 256
        // different spellings.
        EXPECT_TRUE(spellings.insert(spelling).second) << "code " << code << " shares its spelling";
        if (code != 32) {
            EXPECT_NE(spelling, U' ') << "code " << code;
        }
        // Only codes written as their own glyph are looked up in reverse; those with a substitute
        // spelling are skipped.
        if (spelling == PcGlyph(static_cast<uint8_t>(code))) {
            EXPECT_EQ(PcCodeOf(spelling), code);
        }
    }
}

TEST(SourceText, BlankLookingCodesAreSpelledApartAndDocumented)
{
    CellBuffer cells{};
    // Fills codes and attributes alike with 7; the lines below then overwrite the codes only, at
    // the even indexes.
    cells.fill(0x07);
    cells[0] = 0;
    cells[2] = 32;
    cells[4] = 255;
    // Starts at 6 to keep the three blank-looking codes in cells 0 to 2, and steps by 2 to leave
    // the attributes alone.
    for (size_t k = 6; k < cells.size(); k += 2) cells[k] = 'x';
    const std::string text = FormatImageSource(cells);
    // The leading newline and bar pin the match to the start of a map row.
    EXPECT_NE(text.find("\n|\u2400 \u237Dxxx"), std::string::npos) << "row 1 should start with ␀, space, ⍽";
    EXPECT_NE(text.find("\u2400 for code 0"), std::string::npos);
    EXPECT_NE(text.find("\u237D for code 255"), std::string::npos);
}

// --- refusals --------------------------------------------------------------

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // The newline is dropped and an empty line stays as an empty string, so JoinLines can
        // rebuild the text exactly.
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// Index into `lines` of row `row` of map `name`.
size_t RowIndex(const std::vector<std::string>& lines, const std::string& name, int row)
{
    // Here and in HeadingIndex, at() throws when the heading is absent, so the search cannot run
    // past the end.
    size_t i = 0;
    while (lines.at(i) != "[" + name + "]") ++i;
    // Rows count from 1, and lines without a leading bar are passed over. Nothing stops the scan
    // at the next heading, so the row must lie within the map, 1 to 25.
    for (int seen = 0;; ++i)
        if (lines.at(i).starts_with('|') && ++seen == row) return i;
}

size_t HeadingIndex(const std::vector<std::string>& lines, const std::string& name)
{
    size_t i = 0;
    while (lines.at(i) != "[" + name + "]") ++i;
    return i;
}

// The cell text of a characters row with cell `column` (1-based) replaced by `with`.
std::string ReplaceCell(const std::string& line, int column, const std::string& with)
{
    std::string out = "|";
    size_t at = 1;
    for (int c = 1; c <= 80; ++c) {
        // Steps over one UTF-8 character: continuation bytes have 10 as their top bits. U+2400 is
        // E2 90 80, so next ends up three bytes after at.
        size_t next = at + 1;
        while (next < line.size() && (static_cast<uint8_t>(line[next]) & 0xC0) == 0x80) ++next;
        out += c == column ? with : line.substr(at, next - at);
        at = next;
    }
    // Whatever follows the 80 cells, the closing bar and row label, is kept unchanged.
    return out + line.substr(at);
}

// The damage function edits the lines in place, and expected needs to be only a part of the
// message.
struct RefusalCase {
    const char* name;
    // Breaks the canonical text; returns the 1-based line that must be named.
    std::function<size_t(std::vector<std::string>&)> damage;
    const char* expected;
};

size_t ChangeRow(std::vector<std::string>& lines, const char* map, int row,
                 const std::function<std::string(const std::string&)>& change)
{
    const size_t i = RowIndex(lines, map, row);
    lines[i] = change(lines[i]);
    // Turns the zero-based index into the line number the parser should report.
    return i + 1;
}

// Each entry damages the text of EveryCodeCells. Row 5 starts at cell 320, which holds code 64, a
// one-byte '@', so substr(2) removes the bar and exactly one cell. Faults that show only at the
// end of the text expect the last remaining line, l.size().
const RefusalCase kRefusals[] = {
    {"row_one_cell_short",
     [](auto& l) { return ChangeRow(l, "characters", 5, [](auto& s) { return "|" + s.substr(2); }); },
     "row 5 of [characters] holds 79 cells between the bars, 80 expected"},
    {"row_one_cell_long",
     [](auto& l) { return ChangeRow(l, "characters", 5, [](auto& s) { return "|x" + s.substr(1); }); },
     "holds 81 cells"},
    {"raw_tab_in_cell",
     [](auto& l) { return ChangeRow(l, "characters", 7, [](auto& s) { return ReplaceCell(s, 3, "\t"); }); },
     "column 3: U+0009 stands for code 9, which is written \u25CB here"},
    {"raw_no_break_space",
     [](auto& l) { return ChangeRow(l, "characters", 7, [](auto& s) { return ReplaceCell(s, 80, "\u00A0"); }); },
     "column 80: U+00A0 stands for code 255, which is written \u237D here"},
    {"glyph_outside_the_set",
     [](auto& l) { return ChangeRow(l, "characters", 8, [](auto& s) { return ReplaceCell(s, 1, "\u20AC"); }); },
     "column 1: '\u20AC' (U+20AC) is not in the PC character set"},
    {"invalid_utf8",
     [](auto& l) { return ChangeRow(l, "characters", 3, [](auto& s) { return ReplaceCell(s, 2, "\xC3"); }); },
     "not valid UTF-8"},
    {"row_label_missing",
     [](auto& l) { return ChangeRow(l, "characters", 9, [](auto& s) { return s.substr(0, s.size() - 3); }); },
     "row 9 of [characters] must end with | and the row number 09"},
    {"row_label_wrong",
     [](auto& l) { return ChangeRow(l, "foreground", 9, [](auto& s) { return s.substr(0, s.size() - 2) + "10"; }); },
     "row 9 of [foreground] must end with | and the row number 09"},
    {"foreground_not_hex",
     [](auto& l) { return ChangeRow(l, "foreground", 2, [](auto& s) { return ReplaceCell(s, 40, "G"); }); },
     "column 40: 'G' (U+0047) is no foreground"},
    {"foreground_lower_case",
     [](auto& l) { return ChangeRow(l, "foreground", 2, [](auto& s) { return ReplaceCell(s, 41, "a"); }); },
     "column 41: 'a' (U+0061) is no foreground"},
    {"background_eight",
     [](auto& l) { return ChangeRow(l, "background", 4, [](auto& s) { return ReplaceCell(s, 12, "8"); }); },
     "column 12: '8' (U+0038) is no background"},
    {"blink_mark_unknown",
     [](auto& l) { return ChangeRow(l, "blink", 6, [](auto& s) { return ReplaceCell(s, 7, "x"); }); },
     "column 7: 'x' (U+0078) is no blink mark"},
    {"file_cut_short",
     [](auto& l) { l.pop_back(); return l.size(); },
     "the file ends before row 25 of [blink]"},
    {"map_left_out",
     [](auto& l) { l.resize(HeadingIndex(l, "blink")); return l.size(); },
     "the file ends without a [blink] map"},
    {"heading_unknown",
     [](auto& l) { const size_t i = HeadingIndex(l, "blink"); l[i] = "[blinking]"; return i + 1; },
     "unknown heading [blinking]"},
    {"heading_twice",
     [](auto& l) { const size_t i = HeadingIndex(l, "background"); l[i] = "[foreground]"; return i + 1; },
     "a second [foreground] map"},
    {"heading_too_early",
     [](auto& l) {
         l.erase(l.begin() + static_cast<long>(RowIndex(l, "characters", 25)));
         // Looked up after the erase, because losing a row moves the heading up by one line.
         return HeadingIndex(l, "foreground") + 1;
     },
     "[foreground] begins before row 25 of [characters]"},
    {"row_26",
     [](auto& l) {
         const size_t i = RowIndex(l, "characters", 25);
         l.insert(l.begin() + static_cast<long>(i) + 1, l[i]);
         // The copy sits at index i + 1, which is line i + 2. It still carries row 25's label, yet
         // the surplus row is what must be reported.
         return i + 2;
     },
     "a 26th row in [characters]"},
    {"row_before_any_heading",
     [](auto& l) { l.insert(l.begin() + 1, l[RowIndex(l, "characters", 1)]); return size_t{2}; },
     "a map row before any [map] heading"},
    {"stray_text",
     [](auto& l) { l.insert(l.begin() + 3, "TALVORIN"); return size_t{4}; },
     "neither a map row (|...|), a [map] heading nor a # comment"},
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class SourceRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SourceRefusal, NamesTheLineAndTheFault)
{
    std::vector<std::string> lines = SplitLines(FormatImageSource(EveryCodeCells()));
    // Must run before JoinLines, as it both changes the lines and yields the expected line number.
    const size_t line = GetParam().damage(lines);
    CellBuffer cells{};
    SourceProblem problem;
    ASSERT_FALSE(ParseImageSource(JoinLines(lines), cells, problem));
    EXPECT_EQ(problem.line, static_cast<int>(line));
    EXPECT_NE(problem.message.find(GetParam().expected), std::string::npos) << problem.message;
    // A message without line breaks can follow a file name and line number, as ReadImageSourceFile
    // puts it.
    EXPECT_EQ(problem.message.find('\n'), std::string::npos) << "one line: " << problem.message;
}

INSTANTIATE_TEST_SUITE_P(Damage, SourceRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& named) { return std::string(named.param.name); });

TEST(SourceText, EmptyFileIsRefused)
{
    CellBuffer cells{};
    SourceProblem problem;
    ASSERT_FALSE(ParseImageSource("", cells, problem));
    // Even with no lines at all, the reported number is 1 and not 0.
    EXPECT_EQ(problem.line, 1);
    EXPECT_EQ(problem.message, "the file ends without a [characters] map");
}

// What editors do to a file that still means the same cells: CR LF line ends,
// a byte order mark, comments and empty lines moved about.
TEST(SourceText, AcceptsEditorHabitsThatChangeNoCell)
{
    const CellBuffer cells = RandomCells(42);
    std::string edited = "\xEF\xBB\xBF";
    for (const auto& line : SplitLines(FormatImageSource(cells))) {
        if (line.starts_with("[background]")) edited += "# a note of the shop's own\r\n\r\n";
        // Every line gains a CR, map rows included, so the parser must disregard it after the row
        // label.
        edited += line + "\r\n";
    }
    CellBuffer read{};
    SourceProblem problem;
    ASSERT_TRUE(ParseImageSource(edited, read, problem)) << problem.line << ": " << problem.message;
    EXPECT_EQ(read, cells);
}

TEST(SourceFile, ReadsAFileAndNamesFileAndLineWhenRefused)
{
    TempDir dir;
    const CellBuffer cells = RandomCells(7);
    std::vector<std::string> lines = SplitLines(FormatImageSource(cells));
    WriteFile(dir.File("good.txt"), JoinLines(lines));
    CellBuffer read{};
    std::string problem;
    ASSERT_TRUE(ReadImageSourceFile(dir.File("good.txt"), read, problem)) << problem;
    EXPECT_EQ(read, cells);

    // Damages the same vector in place, so good.txt has to be written before this. Backgrounds go
    // from 0 to 7, which makes 9 invalid.
    const size_t line = ChangeRow(lines, "background", 3, [](auto& s) { return ReplaceCell(s, 5, "9"); });
    WriteFile(dir.File("bad.txt"), JoinLines(lines));
    EXPECT_FALSE(ReadImageSourceFile(dir.File("bad.txt"), read, problem));
    EXPECT_EQ(problem, dir.File("bad.txt") + ":" + std::to_string(line) +
                           ": column 5: '9' (U+0039) is no background: write a digit 0 to 7");

    EXPECT_FALSE(ReadImageSourceFile(dir.File("missing.txt"), read, problem));
    // A file that cannot be read has no line at fault, so the message carries only the path.
    EXPECT_EQ(problem, dir.File("missing.txt") + ": cannot be read");
}

}  // namespace
}  // namespace talvorin::testing
