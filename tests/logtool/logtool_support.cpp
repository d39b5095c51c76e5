// talvorin-log run by the tests, and its exports read back.
#include "logtool_support.h"

#include <gtest/gtest.h>

#include "common/charset.h"

namespace talvorin::testing {

namespace {

const std::string kPython = "/usr/bin/python3";
const std::vector<std::string> kEnvironment = {"LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
const std::string kReadBack = std::string(TALVORIN_SOURCE_DIR) + "/tests/logtool/read_back.py";

// The inverse of ToHex for whole pairs of digits; empty text gives empty bytes, which is how an
// empty field comes back from read_back.py.
std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Appends `more` to the fixed base and replaces nothing, so a name that is already in the base
// would stand in the list twice.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& more)
{
    std::vector<std::string> environment = kEnvironment;
    environment.insert(environment.end(), more.begin(), more.end());
    return environment;
}

// Gives one field more than there are commas, so an empty line is one empty field, not none.
std::vector<std::string> FieldsOf(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        // With no comma left the count runs past the end and substr stops at the end of the line,
        // so the last field needs no case of its own.
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

}  // namespace

std::string ToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        // High half first, then low. Without the cast a code above 127 could be negative and index
        // before the table.
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 15];
    }
    return hex;
}

ProcessRun RunLogTool(const std::string& folder, const std::vector<std::string>& args,
                      const std::vector<std::string>& more_environment)
{
    std::vector<std::string> argv = {kLogTool};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, EnvironmentWith(more_environment), folder);
}

ProcessRun RunLogToolInto(const std::string& folder, const std::vector<std::string>& args, const std::string& path,
                          const std::vector<std::string>& more_environment)
{
    // The shell hands the tool the file as its standard output and then is the tool.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" > \"$EXPORT_FILE\"", kLogTool};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment = EnvironmentWith(more_environment);
    // Added last, after the caller's own settings. The script expands the name inside quotes, so a
    // path with blanks stays one word.
    environment.push_back("EXPORT_FILE=" + path);
    return RunProcess(argv, environment, folder);
}

Rows ReadBackWithPython(const std::string& format, const std::string& path, std::string& problem)
{
    const ProcessRun python = RunProcess({kPython, kReadBack, format, path}, kEnvironment);
    Rows rows;
    // A failed read returns no rows with the reason in `problem`; callers have to look at
    // `problem` to tell that from an export without records.
    if (python.exit_code != 0) {
        problem = "python3 could not read the export back (exit " + std::to_string(python.exit_code) +
                  "): " + python.err;
        return rows;
    }
    // One record a line, its fields in hex separated by commas.
    for (const std::string& line : LinesOf(python.out)) {
        std::vector<std::string> fields;
        for (const std::string& field : FieldsOf(line)) fields.push_back(FromHex(field));
        rows.push_back(fields);
    }
    return rows;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in SheetCell's namespace.
// PrintToString quotes the value and escapes control characters, which keeps unequal cells
// readable in a failure.
void PrintTo(const SheetCell& cell, std::ostream* out) { *out << cell.kind << ":" << ::testing::PrintToString(cell.value); }

WorkbookRead ReadWorkbookWithPython(const std::string& path, std::string& problem)
{
    const ProcessRun python = RunProcess({kPython, kReadBack, "xlsx", path}, kEnvironment);
    WorkbookRead workbook;
    // As in ReadBackWithPython, `problem` is written on failure alone, and the workbook is then
    // returned empty.
    if (python.exit_code != 0) {
        problem = "openpyxl could not read the workbook (exit " + std::to_string(python.exit_code) + "): " + python.err;
        return workbook;
    }
    // Layout lines "NAME VALUE", then "row KIND:HEX,KIND:HEX,...".
    for (const std::string& line : LinesOf(python.out)) {
        const size_t blank = line.find(' ');
        const std::string name = line.substr(0, blank);
        // A line without a blank needs its own case: npos + 1 wraps to 0, and the whole line would
        // be taken as the value.
        const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        if (name != "row") {
            workbook.layout[name] = value;
            continue;
        }
        std::vector<SheetCell> cells;
        for (const std::string& field : FieldsOf(value)) {
            const size_t colon = field.find(':');
            // Only the part after the colon is hex: "text:4869" becomes the kind "text" with the
            // value "Hi".
            cells.push_back({field.substr(0, colon), FromHex(field.substr(colon + 1))});
        }
        workbook.rows.push_back(cells);
    }
    return workbook;
}

void ExpectWorkbookRows(const WorkbookRead& workbook, const Rows& json, const std::vector<std::string>& sort_dates)
{
    // The extra row is the header, so `json` must come without one. A wrong count ends the
    // function here, before the loop can index past the workbook's rows.
    ASSERT_EQ(workbook.rows.size(), json.size() + 1);
    for (size_t i = 0; i < json.size(); ++i) {
        std::vector<SheetCell> want;
        for (const std::string& field : json[i]) want.push_back(field.empty() ? SheetCell{"empty", ""} : SheetCell{"text", field});
        // `sort_dates` is indexed by record and its length is not checked, so it needs an entry
        // for each row of `json`, "" where there is no date.
        want.push_back(sort_dates[i].empty() ? SheetCell{"empty", ""} : SheetCell{"date", sort_dates[i]});
        EXPECT_EQ(workbook.rows[i + 1], want) << "record " << i + 1;
    }
}

namespace {

// Ends each confirmation pause of a run whose answers come from a pipe, once
// the entry's record is in the log (which held `before` lines).
bool PassPipedEntries(IntakeSession& run, const IntakeFolder& folder, size_t before, size_t entries)
{
    if (!run.WaitForTitle()) return false;
    run.SendInPause(IntakeSession::kQuietKey);
    for (size_t done = 1; done <= entries; ++done) {
        // Counts CRLFs from what the log held before: with 2 lines there and 3 entries, it waits
        // for 3, then 4, then 5. The key that ends a pause is thus sent only once that entry's
        // record is written.
        if (!run.pty.WaitUntil([&] { return CountOf(folder.Log(), "\r\n") >= before + done; },
                               "record " + std::to_string(done) + " in the log"))
            return false;
        run.SendInPause(IntakeSession::kQuietKey);
    }
    return true;
}

}  // namespace

std::string AllUpperCodes()
{
    std::string codes;
    // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
    for (int code = 128; code < 256; ++code) codes += static_cast<char>(code);
    return codes;
}

// A hex escape swallows every hex digit after it, which is why "\x9c" "5" is written as two
// literals. Typed and stored answers differ where quotes enclose a whole answer: these are
// dropped, and blanks or commas inside them stay.
std::vector<Entry> AwkwardEntries()
{
    const std::string controls = "A\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x7fZ";
    const std::string link = "=HYPERLINK(\"http://x\";\"Click\")";
    return {
        {{"12-15-92", "\"One, Customer\"", "12\" TV", "75"}, {"12-15-92", "One, Customer", "12\" TV", "75"},
         "1992-12-15T00:00:00"},
        {{"", "", "", ""}, {"", "", "", ""}, ""},
        {{"01-02-93", controls, AllUpperCodes(), "\x9c" "5"}, {"01-02-93", controls, AllUpperCodes(), "\x9c" "5"},
         "1993-01-02T00:00:00"},
        {{"12-01-26", "Ren\x82 L\x82vesque", "\" Ring, 14k \"", "\"1,200\""},
         {"12-01-26", "Ren\x82 L\x82vesque", " Ring, 14k ", "1,200"}, "2026-12-01T00:00:00"},
        {{"1/2/27", link, "=1+1", "0075"}, {"1/2/27", link, "=1+1", "0075"}, "2027-01-02T00:00:00"},
        {{"tomorrow", "\" _x0041_ \"", "12-15-92", "75.50"}, {"tomorrow", " _x0041_ ", "12-15-92", "75.50"}, ""},
    };
}

// Pipes in all answers at once, then passes the pauses as the records appear. Returns "" if the
// program does not start or a record does not arrive in time; a log with other contents fails the
// test but is still returned.
std::string WriteLogWithTheProgram(const IntakeFolder& folder, const std::vector<Entry>& entries)
{
    const std::string before = folder.Log();
    std::string keys;
    std::string want = before;
    for (size_t i = 0; i < entries.size(); ++i) {
        for (const std::string& answer : entries[i].typed) keys += answer + "\r\n";
        // "Y" leads on to the next entry's answers; after the last entry come "X" and "N" instead.
        // For two entries the input is four answers, Y, four answers, X, N.
        keys += i + 1 < entries.size() ? "Y\r\n" : "X\r\nN\r\n";
        want += IntakeRecord(entries[i].stored);
    }
    IntakeSession run(folder);
    if (!run.Start(run.Options().StdinPipe())) return {};
    run.pty.WriteStdin(keys);
    if (!PassPipedEntries(run, folder, CountOf(before, "\r\n"), entries.size())) return {};
    // The log is read only after the program has ended, so the comparison sees its final contents.
    EXPECT_EQ(run.pty.WaitForExit(), ExitStatus::Code(0));
    const std::string log = folder.Log();
    EXPECT_EQ(Printable(log), Printable(want)) << "the program kept other answers than these tests expect";
    return log;
}

std::string Glyphs(const std::string& codes)
{
    std::string utf8;
    // Without the cast a code from 128 up could reach PcGlyph as a negative number converted to
    // something else than the byte.
    for (const char c : codes) AppendUtf8(utf8, PcGlyph(static_cast<uint8_t>(c)));
    return utf8;
}

std::string PythonCp437(const std::string& codes)
{
    // Decodes independently of PcGlyph, so tests can hold Glyphs against it. Hex both ways keeps
    // the codes clear of argument and output encodings.
    const ProcessRun python = RunProcess(
        {kPython, "-c", "import sys; sys.stdout.write(bytes.fromhex(sys.argv[1]).decode('cp437').encode().hex())",
         ToHex(codes)},
        kEnvironment);
    EXPECT_EQ(python.exit_code, 0) << python.err;
    return FromHex(python.out);
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without LF still counts, and `start` then moves past the end, which stops
        // the loop.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace talvorin::testing
