// Reading and writing the text form of a whole-screen image.
#include "screenimage/image_source.h"

#include <cerrno>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "common/charset.h"
#include "platform/all_bytes.h"

namespace talvorin {
namespace {

// Writes a cell buffer as four text maps and reads such text back. Both directions share one
// spelling table, built on first use, so a character is written and recognised by the same rule.
// ParseImageSource cuts the text into lines and passes headings and rows to a SourceReader, which
// remembers between lines which map is open and how many rows it has. Only Finish, once the four
// maps are complete, joins them into cells, so a refused text leaves the caller's buffer
// untouched. The enum values index the names and the reader's arrays, and their order is the order
// of writing.
enum MapKind { kCharacters, kForeground, kBackground, kBlink, kMapCount };

// Indexed by MapKind, so the order must follow the enum. Headings are both written and recognised
// from these names.
constexpr const char* kMapNames[kMapCount] = {"characters", "foreground", "background", "blink"};

// A digit's position is its value, for writing and for reading. Lower-case letters are absent, so
// the reader refuses them and each colour keeps a single spelling.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Characters that would be invisible, ambiguous or harmful in a text file.
bool UnfitForText(char32_t ch)
{
    // The second range takes in delete, the C1 controls and the no-break space. The plain space,
    // 0x20, passes.
    if (ch < 0x20 || (ch >= 0x7F && ch <= 0xA0)) return true;
    // Other space characters, zero-width and direction marks, line and paragraph separators and
    // the byte order mark.
    if (ch == 0x1680 || (ch >= 0x2000 && ch <= 0x200F) || ch == 0x2028 || ch == 0x2029 ||
        ch == 0x202F || ch == 0x205F || ch == 0x3000 || ch == 0xFEFF)
        return true;
    // Surrogates and values above the Unicode range have no valid UTF-8 form.
    return ch >= 0xD800 && (ch <= 0xDFFF || ch > 0x10FFFF);
}

// Placeholders come from blocks the PC character set does not use: control
// pictures for the low codes, a shouldered box for 255, private use otherwise.
char32_t PlaceholderFor(uint8_t code)
{
    // Adding the code to a fixed base keeps placeholders distinct: code 1 becomes U+2401, code 2
    // U+2402.
    if (code < 0x20) return 0x2400 + code;
    if (code == 0x7F) return 0x2421;
    if (code == 0xFF) return 0x237D;
    return 0xE000 + code;
}

// The spelling of each code, whether that spelling is a placeholder, and the way back from
// spelling to code. The way back works only while no two codes share a spelling.
struct SpellingTable {
    char32_t spelling[256];
    bool placeholder[256];
    std::unordered_map<char32_t, uint8_t> code_of;
};

// The table is built on the first call and then lives until the program ends, so callers may keep
// the reference.
const SpellingTable& Spellings()
{
    static const SpellingTable table = [] {
        SpellingTable t{};
        // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not
        // end.
        for (int c = 0; c < 256; ++c) {
            const auto code = static_cast<uint8_t>(c);
            const char32_t glyph = PcGlyph(code);
            // A code keeps its glyph only if the glyph leads back to that same code; where two
            // codes share a glyph, at most one can keep it. Code 32 must be exactly the plain
            // space, since the comment block promises that.
            const bool own = PcCodeOf(glyph) == c && (c == 32 ? glyph == U' ' : !UnfitForText(glyph));
            t.spelling[c] = own ? glyph : PlaceholderFor(code);
            t.placeholder[c] = !own;
            t.code_of[t.spelling[c]] = code;
        }
        return t;
    }();
    return table;
}

// Names a character for an error message: 'A' (U+0041) when it can be shown, only the number, such
// as U+200B, when printing it would show nothing or upset the line.
std::string CodePointName(char32_t ch)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(ch));
    std::string name = text;
    if (!UnfitForText(ch)) {
        std::string glyph;
        AppendUtf8(glyph, ch);
        name = "'" + glyph + "' (" + name + ")";
    }
    return name;
}

std::string Utf8Of(char32_t ch)
{
    std::string out;
    AppendUtf8(out, ch);
    return out;
}

// Both lines start with #, so the reader skips them as comments. The # also stands above the
// opening bar of the rows, which puts the digits for column 1 above the first cell.
void AppendRulers(std::string& out)
{
    std::string tens = "#";
    std::string units = "#";
    for (int column = 1; column <= kScreenColumns; ++column) {
        // Column 20 gets a 2 in the upper line and a 0 in the lower one; columns between the tens
        // get a blank above.
        tens.push_back(column % 10 == 0 ? static_cast<char>('0' + column / 10) : ' ');
        units.push_back(static_cast<char>('0' + column % 10));
    }
    out += tens + "\n" + units + "\n";
}

// The list of placeholders is taken from the spelling table, so the explanation follows any change
// in the spellings. Each line must begin with # or the reader would refuse the text.
void AppendCommentBlock(std::string& out)
{
    const SpellingTable& table = Spellings();
    std::vector<std::string> placeholders;
    for (int c = 0; c < 256; ++c)
        if (table.placeholder[c])
            placeholders.push_back(Utf8Of(table.spelling[c]) + " for code " + std::to_string(c));

    out +=
        "# Screen image source of the TALVORIN pawn intake program: the 80x25 colour\n"
        "# text screen, cell by cell. \"screenimage build\" makes the .BSV image from it,\n"
        "# \"screenimage dump\" writes an image back in this form.\n"
        "#\n"
        "# Four maps follow, each of 25 rows written as |80 cells| and the row number.\n"
        "# Lines starting with # are comments; the rulers above each map count columns.\n"
        "#\n"
        "# [characters]  the character of each cell in the PC character set's glyphs\n"
        "#               (frames ═ ║ ╔ ╗ ╚ ╝ ─ │ ┌ ┐ └ ┘, blocks █ ▀ ▄ ░ ▒ ▓ and the rest).\n"
        "#               A space is the plain blank, code 32. Codes that show as blanks\n"
        "#               or as controls are written as placeholders:\n";
    // Four placeholders go on a line. The comma stays at the end of a full line, and the blank
    // after it is removed.
    for (size_t i = 0; i < placeholders.size(); i += 4) {
        std::string line = "#                ";
        for (size_t k = i; k < placeholders.size() && k < i + 4; ++k)
            line += placeholders[k] + (k + 1 < placeholders.size() ? ", " : "");
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    out +=
        "# [foreground]  the colour of each character, one hex digit per cell:\n"
        "#                0 black   4 red         8 dark grey    C light red\n"
        "#                1 blue    5 magenta     9 light blue   D light magenta\n"
        "#                2 green   6 brown       A light green  E yellow\n"
        "#                3 cyan    7 light grey  B light cyan   F bright white\n"
        "# [background]  the background of each cell, one digit 0 to 7 (colours 0 to 7).\n"
        "# [blink]       * where the character blinks, . where it stays.\n"
        "#\n"
        "# A cell's attribute byte is blink * 128 + background * 16 + foreground.\n";
}

// Picks one map's share out of an attribute byte: 0x9E gives foreground E, background 1 and blink
// *. The characters map must not come here, as it would get a blink mark.
char MapSymbol(MapKind map, uint8_t attribute)
{
    switch (map) {
    case kForeground: return kHexDigits[attribute & 0x0F];
    case kBackground: return static_cast<char>('0' + (attribute >> 4 & 0x07));
    default: return (attribute & 0x80) ? '*' : '.';
    }
}

// Always three characters for rows 1 to 25, such as " 07" or " 25". The reader compares against
// this same label, so a change here makes existing sources unreadable.
std::string RowLabel(int row)
{
    return std::string(row < 10 ? " 0" : " ") + std::to_string(row);
}

// Holds what has been read so far. Lines must be passed in file order, and Finish comes last.
// After a failure the reader is not meant to go on.
struct SourceReader {
    uint8_t codes[kScreenRows * kScreenColumns] = {};
    uint8_t values[kMapCount][kScreenRows * kScreenColumns] = {};
    bool seen[kMapCount] = {};
    int rows_read[kMapCount] = {};
    // Index of the map that rows now belong to, -1 until the first heading.
    int current = -1;
    // Must be set before any other call, because Fail writes through it without a test.
    SourceProblem* problem = nullptr;

    // Returns false in every case, so that a caller can record the problem and give up in one
    // statement.
    bool Fail(int line, std::string message)
    {
        problem->line = line;
        problem->message = std::move(message);
        return false;
    }

    // The maps may come in any order, but each only once, and the open map needs its 25 rows
    // before another begins. The heading must match to the letter; even a blank after the bracket
    // makes it unknown.
    bool ReadHeading(int line, std::string_view text)
    {
        for (int map = 0; map < kMapCount; ++map) {
            if (text != "[" + std::string(kMapNames[map]) + "]") continue;
            if (seen[map]) return Fail(line, "a second [" + std::string(kMapNames[map]) + "] map");
            if (current >= 0 && rows_read[current] < kScreenRows)
                return Fail(line, "[" + std::string(kMapNames[map]) + "] begins before row " +
                                      std::to_string(rows_read[current] + 1) + " of [" +
                                      kMapNames[current] + "]");
            seen[map] = true;
            current = map;
            return true;
        }
        return Fail(line, "unknown heading " + std::string(text) +
                              ": the maps are [characters], [foreground], [background], [blink]");
    }

    // Turns one character into the value its map stores. `out` is written only when the character
    // is accepted.
    bool ReadCell(int line, int column, MapKind map, char32_t ch, uint8_t& out)
    {
        const std::string where = "column " + std::to_string(column) + ": ";
        switch (map) {
        case kCharacters: {
            const auto& code_of = Spellings().code_of;
            const auto found = code_of.find(ch);
            if (found != code_of.end()) {
                out = found->second;
                return true;
            }
            // The character is no spelling used here, but it may still be a glyph of the PC set
            // whose code is written as a placeholder. Then the message can name the character to
            // use instead.
            const int code = PcCodeOf(ch);
            if (code >= 0)
                return Fail(line, where + CodePointName(ch) + " stands for code " +
                                      std::to_string(code) + ", which is written " +
                                      Utf8Of(CellSpelling(static_cast<uint8_t>(code))) + " here");
            return Fail(line, where + CodePointName(ch) + " is not in the PC character set");
        }
        case kForeground:
            for (int digit = 0; digit < 16; ++digit)
                if (ch == static_cast<char32_t>(kHexDigits[digit])) {
                    out = static_cast<uint8_t>(digit);
                    return true;
                }
            return Fail(line, where + CodePointName(ch) +
                                  " is no foreground: write a hex digit 0 to 9 or A to F");
        case kBackground:
            if (ch >= U'0' && ch <= U'7') {
                out = static_cast<uint8_t>(ch - U'0');
                return true;
            }
            return Fail(line, where + CodePointName(ch) + " is no background: write a digit 0 to 7");
        default:
            if (ch == U'*' || ch == U'.') {
                // Stored as 1 or 0, which Finish shifts into the top bit of the attribute.
                out = ch == U'*';
                return true;
            }
            return Fail(line, where + CodePointName(ch) + " is no blink mark: write * or .");
        }
    }

    // Checks the frame of a row from its end towards its start, then reads the cells. The row
    // counter moves on only when the whole row is accepted.
    bool ReadRow(int line, std::string_view text)
    {
        if (current < 0) return Fail(line, "a map row before any [map] heading");
        const auto map = static_cast<MapKind>(current);
        const std::string name = "[" + std::string(kMapNames[map]) + "]";
        if (rows_read[map] == kScreenRows) return Fail(line, "a 26th row in " + name);
        // The number comes from counting, and the label must agree with it, so a row that was
        // lost, doubled or swapped is noticed at once.
        const int row = rows_read[map] + 1;
        // Decoded to one element per character, because frame glyphs take several bytes in UTF-8
        // and columns could not be counted in bytes.
        std::u32string cells;
        if (!DecodeUtf8(text, cells)) return Fail(line, "not valid UTF-8");
        const std::string label = RowLabel(row);
        const size_t n = cells.size();
        // Besides the label there must be room for two bars. This also keeps `close` at 1 or more,
        // so that close - 1 below cannot wrap.
        bool labelled = n >= label.size() + 2;
        for (size_t k = 0; labelled && k < label.size(); ++k)
            labelled = cells[n - label.size() + k] == static_cast<char32_t>(label[k]);
        if (!labelled)
            return Fail(line, "row " + std::to_string(row) + " of " + name +
                                  " must end with | and the row number" + label);
        // In a correct row n is 85: a bar, 80 cells, a bar and three label characters. `close` is
        // then 81, and close - 1 gives the 80 cells.
        const size_t close = n - label.size() - 1;
        if (cells[close] != U'|')
            return Fail(line, "row " + std::to_string(row) + " of " + name +
                                  ": no | between the cells and the row number");
        if (close - 1 != static_cast<size_t>(kScreenColumns))
            return Fail(line, "row " + std::to_string(row) + " of " + name + " holds " +
                                  std::to_string(close - 1) + " cells between the bars, 80 expected");
        for (int column = 1; column <= kScreenColumns; ++column) {
            // Cells are numbered from 0 along the rows, so row 2, column 1 is cell 80. In the
            // decoded text the opening bar is at index 0, so the column number serves as the index
            // there.
            const size_t cell = static_cast<size_t>((row - 1) * kScreenColumns + column - 1);
            uint8_t& out = map == kCharacters ? codes[cell] : values[map][cell];
            if (!ReadCell(line, column, map, cells[static_cast<size_t>(column)], out)) return false;
        }
        rows_read[map] = row;
        return true;
    }

    // Reports the first map, in enum order, that is missing or short. `out` is not touched before
    // all four have passed.
    bool Finish(int last_line, CellBuffer& out)
    {
        for (int map = 0; map < kMapCount; ++map) {
            const std::string name = "[" + std::string(kMapNames[map]) + "]";
            if (!seen[map]) return Fail(last_line, "the file ends without a " + name + " map");
            if (rows_read[map] < kScreenRows)
                return Fail(last_line, "the file ends before row " +
                                           std::to_string(rows_read[map] + 1) + " of " + name);
        }
        for (size_t cell = 0; cell < kScreenRows * kScreenColumns; ++cell) {
            out[2 * cell] = codes[cell];
            // Blink 1, background 1 and foreground 14 give 128 + 16 + 14 = 158, or 0x9E. ReadCell
            // has limited each value to its own bits, so they cannot overlap.
            out[2 * cell + 1] = static_cast<uint8_t>(values[kBlink][cell] << 7 |
                                                     values[kBackground][cell] << 4 |
                                                     values[kForeground][cell]);
        }
        return true;
    }
};

}  // namespace

char32_t CellSpelling(uint8_t code)
{
    return Spellings().spelling[code];
}

std::string FormatImageSource(const CellBuffer& cells)
{
    std::string out;
    // Only saves reallocations; the string may grow beyond it.
    out.reserve(40000);
    AppendCommentBlock(out);
    for (int map = 0; map < kMapCount; ++map) {
        out += "\n[" + std::string(kMapNames[map]) + "]\n";
        AppendRulers(out);
        for (int row = 1; row <= kScreenRows; ++row) {
            out += '|';
            for (int column = 1; column <= kScreenColumns; ++column) {
                const size_t cell = static_cast<size_t>((row - 1) * kScreenColumns + column - 1);
                // The even byte of a cell is its character code, the odd byte its attribute. The
                // other three maps are all drawn from that one attribute.
                if (map == kCharacters)
                    AppendUtf8(out, CellSpelling(cells[2 * cell]));
                else
                    out += MapSymbol(static_cast<MapKind>(map), cells[2 * cell + 1]);
            }
            out += '|' + RowLabel(row) + "\n";
        }
    }
    return out;
}

bool ParseImageSource(std::string_view text, CellBuffer& cells, SourceProblem& problem)
{
    SourceReader reader;
    reader.problem = &problem;
    int line = 0;
    size_t start = 0;
    // Left in place, the mark would stand before the first # and that line would be refused.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") start = 3;  // a byte order mark some editors add
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view content = text.substr(start, end - start);
        // After a last line without a newline this lies one past the size, which ends the loop.
        start = end + 1;
        // Counted before comments and empty lines are skipped, so that messages give the line
        // number an editor shows.
        ++line;
        // Accepts files with CR LF line ends; otherwise the CR would count as part of the row
        // label.
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        if (content.empty() || content.front() == '#') continue;
        // Only lines of nothing but blanks are let through. A row or heading that is indented is
        // refused below.
        if (content.find_first_not_of(" \t") == std::string_view::npos) continue;
        bool ok;
        if (content.front() == '[')
            ok = reader.ReadHeading(line, content);
        else if (content.front() == '|')
            ok = reader.ReadRow(line, content);
        else
            ok = reader.Fail(line, "neither a map row (|...|), a [map] heading nor a # comment");
        if (!ok) return false;
    }
    // An empty text has no lines, yet the problem still needs a line number counted from 1.
    return reader.Finish(line > 0 ? line : 1, cells);
}

bool ReadImageSourceFile(const std::string& path, CellBuffer& cells, std::string& problem)
{
    std::string text;
    bool read_failed = false;
    if (const int error = ReadWholeFile(path, text, &read_failed); error != 0) {
        // A folder is reported as one that cannot be read, even when the failure came during
        // reading.
        problem = path + (read_failed && error != EISDIR ? ": read error" : ": cannot be read");
        return false;
    }
    SourceProblem where;
    if (!ParseImageSource(text, cells, where)) {
        problem = path + ":" + std::to_string(where.line) + ": " + where.message;
        return false;
    }
    return true;
}

}  // namespace talvorin
