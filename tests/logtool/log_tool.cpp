// talvorin-log run by the tests, and its exports read back.
#include "log_tool.h"

#include <gtest/gtest.h>

#include "common/charset.h"

namespace talvorin::testing {

namespace {

const std::string kPython = "/usr/bin/python3";
const std::vector<std::string> kEnvironment = {"LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
const std::string kReadBack = std::string(TALVORIN_SOURCE_DIR) + "/tests/logtool/read_back.py";

// Takes two digits at a time, so "4a0d" gives the bytes 0x4a and 0x0d. An odd last digit is
// dropped, and std::stoi throws on a pair that does not start with a hex digit.
std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string ToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        // The cast keeps the index in range where char is signed: byte 0x82 gives 8 here and 2 on
        // the next line, hence "82".
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 15];
    }
    return hex;
}

}  // namespace

ProcessRun RunLogTool(const std::string& folder, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {kLogTool};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, kEnvironment, folder);
}

ProcessRun RunLogToolInto(const std::string& folder, const std::vector<std::string>& args, const std::string& path)
{
    // The shell hands the tool the file as its standard output and then is the tool.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" > \"$EXPORT_FILE\"", kLogTool};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment = kEnvironment;
    // The path travels in the environment, so the shell never parses it as part of the script;
    // kLogTool arrives as $0 and `args` as "$@".
    environment.push_back("EXPORT_FILE=" + path);
    return RunProcess(argv, environment, folder);
}

Rows ReadBackWithPython(const std::string& format, const std::string& path, std::string& problem)
{
    const ProcessRun python = RunProcess({kPython, kReadBack, format, path}, kEnvironment);
    Rows rows;
    // On failure the rows stay empty and `problem` is set; on success `problem` is left as the
    // caller passed it.
    if (python.exit_code != 0) {
        problem = "python3 could not read the export back (exit " + std::to_string(python.exit_code) +
                  "): " + python.err;
        return rows;
    }
    // One record a line, its fields in hex separated by commas.
    for (const std::string& line : LinesOf(python.out)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            const size_t comma = line.find(',', start);
            // After the last comma find gives npos, and substr cuts the oversized count at the end
            // of the line. "61,,62" becomes "a", "" and "b".
            fields.push_back(FromHex(line.substr(start, comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        rows.push_back(fields);
    }
    return rows;
}

std::string Glyphs(const std::string& codes)
{
    std::string utf8;
    for (const char c : codes) AppendUtf8(utf8, PcGlyph(static_cast<uint8_t>(c)));
    return utf8;
}

std::string PythonCp437(const std::string& codes)
{
    // The bytes go to Python and come back as hex, so a NUL or a code that is not UTF-8 never has
    // to pass through an argument or a text stream.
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
    // An LF at the very end starts no further line, while blank lines inside are kept: "a\n\nb\n"
    // gives "a", "" and "b".
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace talvorin::testing
