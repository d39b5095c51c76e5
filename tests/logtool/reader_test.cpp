// The streaming reader gives the same lines however small its reads are and
// wherever they cut a line, a line end or a line too long to hold.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reading/log_reader.h"
#include "support/temp_dir.h"

namespace talvorin {
namespace {

struct SeenLine {
    uint64_t number;
    int64_t offset;
    LineFault fault;
    size_t fields;
    std::vector<std::string> answers;
    friend bool operator==(const SeenLine&, const SeenLine&) = default;
};

void PrintTo(const SeenLine& line, std::ostream* out)
{
    *out << "line " << line.number << " at " << line.offset << " fault " << static_cast<int>(line.fault)
         << " fields " << line.fields;
}

// Every line of the log at `path`, and the text as the reads handed it over.
std::vector<SeenLine> ReadLines(const std::string& path, size_t chunk, size_t longest, std::string& text)
{
    LogReader reader(chunk, longest);
    EXPECT_TRUE(reader.Open(path)) << reader.error();
    text.clear();
    int64_t next = 0;
    reader.CheckChunks([&](int64_t offset, std::string_view bytes) -> std::string {
        EXPECT_EQ(offset, next);
        next += static_cast<int64_t>(bytes.size());
        text += bytes;
        return {};
    });
    std::vector<SeenLine> lines;
    LogLine line;
    while (reader.Next(line)) {
        SeenLine seen{line.number, line.offset, line.fault, line.record.fields, {}};
        if (line.fault == LineFault::None) {
            for (const std::string_view answer : line.record.answers) seen.answers.emplace_back(answer);
        }
        lines.push_back(seen);
    }
    EXPECT_EQ(reader.error(), "");
    return lines;
}

std::vector<std::string> Logs()
{
    const std::string record = "\"12-15-92\",\"Customer One\",\"Gold ring\",\"75\"\r\n";
    std::vector<std::string> logs = {
        "",
        record + record,
        record + "\"cut",
        record + "\"a\",\"b\",\"c\",\"d\"\n" + record,
        "\"a\nb\",\"c\r\",\"\r\r\n\",\"d\"\r\n" + record,
        record + "\"" + std::string(100, 'x') + "\"\r\n" + record,
        record + "\"" + std::string(100, 'x') + "\r" + "\r\n" + record,
        record + std::string(100, 'x'),
        "\r\n\n\r\r\n" + record,
        record + "\x1a" + record,
        // Records longer than a test reader holds, ended by LF alone, with LFs inside their answers.
        record + "\"" + std::string(100, 'x') + "\",\"y\",\"z\",\"w\"\n" + record,
        record + "\"" + std::string(50, 'x') + "\n" + std::string(50, 'y') + "\",\"b\",\"c\",\"d\"\n" + record,
        record + "\"" + std::string(60, 'x') + "\",\"\n\",\"c\",\"d\"\n\",\"d\"\r\n" + record,
        // Long lines that are no record: their LFs alone end nothing.
        record + "\"" + std::string(100, 'x') + "\",\"y\"\n" + record,
        record + "\"" + std::string(100, 'x') + "\",\"y\",\"z\",\"w\",\"v\"\n" + record,
    };
    // Lines of every length about the longest a test reader holds.
    std::mt19937 random(5);
    std::string mixed;
    for (int n = 0; n < 300; ++n) {
        const std::string answer(random() % 30, "ab,\"\n\r"[random() % 6]);
        mixed += "\"" + answer + "\",\"\",\"" + std::to_string(n) + "\",\"\"" + (random() % 9 == 0 ? "\n" : "\r\n");
    }
    logs.push_back(mixed);
    return logs;
}

TEST(LogReader, SmallReadsGiveTheSameLines)
{
    for (const std::string& log : Logs()) {
        testing::TempDir folder;
        const std::string path = folder.File("TALVORIN.DAT");
        testing::WriteFile(path, log);
        for (const size_t longest : {size_t{20}, size_t{40}, kLongestLine}) {
            std::string whole_text;
            const std::vector<SeenLine> whole = ReadLines(path, size_t{1} << 20, longest, whole_text);
            for (const size_t chunk : {1, 2, 3, 5, 8, 13, 64}) {
                SCOPED_TRACE("reads of " + std::to_string(chunk) + ", lines up to " + std::to_string(longest) +
                             ", log of " + std::to_string(log.size()) + " bytes");
                std::string text;
                EXPECT_EQ(ReadLines(path, chunk, longest, text), whole);
                EXPECT_EQ(text, whole_text);
            }
        }
    }
}

// A line too long to hold ends where it would end if it were held: the lines
// begin at the same offsets, and only those too long are faulted otherwise.
TEST(LogReader, ALineTooLongToHoldEndsWhereItWouldEndHeldWhole)
{
    for (const std::string& log : Logs()) {
        testing::TempDir folder;
        const std::string path = folder.File("TALVORIN.DAT");
        testing::WriteFile(path, log);
        std::string text;
        const std::vector<SeenLine> held = ReadLines(path, size_t{1} << 20, kLongestLine, text);
        for (const size_t longest : {size_t{20}, size_t{40}}) {
            for (const size_t chunk : {size_t{7}, size_t{1} << 20}) {
                SCOPED_TRACE("reads of " + std::to_string(chunk) + ", lines up to " + std::to_string(longest) +
                             ", log of " + std::to_string(log.size()) + " bytes");
                const std::vector<SeenLine> lines = ReadLines(path, chunk, longest, text);
                ASSERT_EQ(lines.size(), held.size());
                for (size_t i = 0; i < lines.size(); ++i) {
                    EXPECT_EQ(lines[i].offset, held[i].offset) << "line " << i + 1;
                    if (lines[i].fault != LineFault::TooLong) {
                        EXPECT_EQ(lines[i], held[i]);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace talvorin
