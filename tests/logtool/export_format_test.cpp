// Records formatted as CSV and JSON Lines, over made answers of every kind,
// against a plain statement of each form; the same however far past the
// answers the formatter may read.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "forms/export_format.h"
#include "logtool_support.h"
#include "support/log_lines.h"
#include "support/pty_harness.h"

namespace talvorin {
namespace {

std::string CsvField(const std::string& answer)
{
    const std::string utf8 = testing::Glyphs(answer);
    if (answer.find_first_of(",\"") == std::string::npos) return utf8;
    std::string quoted = "\"";
    for (const char c : utf8) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string JsonString(const std::string& answer)
{
    std::string escaped;
    for (const char c : testing::Glyphs(answer)) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

TEST(ExportFormat, RecordsAsEachFormSaysWhereverTheyLie)
{
    std::mt19937 random(3);
    const std::string kinds = "aZ9 ,\"\\\x01\x7f\x82\xe1\xff";
    const RecordFormatter csv(ExportFormat::Csv);
    const RecordFormatter json(ExportFormat::JsonLines);
    for (int n = 0; n < 3000; ++n) {
        std::vector<std::string> answers(4);
        std::string line = "\"";
        for (size_t i = 0; i < 4; ++i) {
            // Mostly plain letters, now and then one of each kind.
            const size_t length = random() % 40;
            for (size_t k = 0; k < length; ++k)
                answers[i] += random() % 6 == 0 ? kinds[random() % kinds.size()] : static_cast<char>('a' + random() % 26);
            // The answer rules never keep a quote and a comma in one answer.
            if (answers[i].find('"') != std::string::npos) std::replace(answers[i].begin(), answers[i].end(), ',', 'c');
            line += answers[i] + (i < 3 ? "\",\"" : "\"");
        }
        // In a buffer with the slack the reader keeps after each line.
        const testing::HeldWithSlack held(line);
        RecordSplit record;
        ASSERT_EQ(SplitRecord(held.view(), record), LineFault::None) << line;

        const std::string want_csv = CsvField(answers[0]) + "," + CsvField(answers[1]) + "," + CsvField(answers[2]) +
                                     "," + CsvField(answers[3]) + "\r\n";
        const std::string want_json = "{\"date\":\"" + JsonString(answers[0]) + "\",\"customer\":\"" +
                                      JsonString(answers[1]) + "\",\"item\":\"" + JsonString(answers[2]) +
                                      "\",\"amount\":\"" + JsonString(answers[3]) + "\"}\n";
        std::vector<char> out(RecordFormatter::MostBytes(record));
        for (const auto& [formatter, want] : {std::pair{&csv, want_csv}, std::pair{&json, want_json}}) {
            char* end = formatter->Put(record, out.data());
            EXPECT_EQ(std::string(out.data(), end), want) << testing::Printable(line);
        }
    }
}

}  // namespace
}  // namespace talvorin
