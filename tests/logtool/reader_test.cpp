// The streaming reader gives the lines the record's definition reads, however
// small its reads are and wherever they cut a line, a line end or a line too
// long to hold.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reading/log_reader.h"
#include "support/log_lines.h"
#include "testbed/temp_dir.h"

namespace talvorin {
namespace {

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
        // Blocks a crash left zeroed, inside a record and as lines of their own.
        record + std::string("\"a\0\",\"b\",\"c\",\"d\"\r\n\0\0\0\0\r\n", 24) + record,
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
    // Records whose line ends fall on every byte of the 64-byte blocks the
    // reader passes over records in, and now and then a line that nearly is one.
    const std::string nearly[] = {
        "\"a\",\"b\",\"c\"\r\n", "\"a\",\"b\",\"c\",\"d\",\"e\"\r\n", "\"a\",\"b\",\"c\",\"d\"\n",
        std::string("\"a\0\",\"b\",\"c\",\"d\"\r\n", 18), "\",\"b\",\"c\",\"d\"\r\n", "\"a\",\"b\",\"c\",\",\"\r\n",
        "\"a\",\",\",\"c\",\"d\"\r\n", "\"a\",\",\",\"b\"\r\n", "\"a\",\"b\n\",\"c\",\"d\"\r\n", "x\"a\",\"b\",\"c\",\"d\"\r\n",
        "\"a\",\"b\",\"c\",\"d\r\n", "\r\n", "\"a\",\"b\",\"c\",\"\r\n", "\"a\",\"b\",\"c\",\"d\"\"\n",
        std::string("\"a\",\"b\",\"c\",\"d\"x\0\r\n", 20), "\"a\",\"b\",\"c\",\"d\"\"\r\n",
    };
    std::string blocks;
    for (int n = 0; n < 1500; ++n) {
        blocks += "\"" + std::string(static_cast<size_t>(n % 67), 'a') + "\",\"b\",\"" + std::string(static_cast<size_t>(n % 5 == 1 ? 2 : n % 5), ',') +
                  "\",\"d\"\r\n";
        if (n % 41 == 40) blocks += nearly[static_cast<size_t>(n / 41) % std::size(nearly)];
    }
    logs.push_back(blocks);
    return logs;
}

// Read in pieces of any size, holding lines of any length, the reader gives
// the lines the record's definition reads, wherever the reads cut them.
TEST(LogReader, ReadsTheLinesTheDefinitionReads)
{
    for (const std::string& log : Logs()) {
        testing::TempDir folder;
        const std::string path = folder.File("TALVORIN.DAT");
        testing::WriteFile(path, log);
        for (const size_t longest : {size_t{20}, size_t{40}, kLongestLine}) {
            for (const size_t chunk : {1, 2, 3, 5, 8, 13, 64}) {
                SCOPED_TRACE("reads of " + std::to_string(chunk) + ", lines up to " + std::to_string(longest) +
                             ", log of " + std::to_string(log.size()) + " bytes");
                EXPECT_EQ(testing::FindReadingFault(path, log, chunk, longest), "");
            }
        }
    }
}

}  // namespace
}  // namespace talvorin
