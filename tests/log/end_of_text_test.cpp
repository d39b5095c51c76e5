// The end-of-text rule that the append, PRINT and the log tool share.
#include <gtest/gtest.h>

#include <string>

#include "log/end_of_text.h"

namespace talvorin {
namespace {

// The expected text_length is either the offset of the first mark found in the last 128 bytes or,
// when there is none, the whole size of the file.
struct EndCase {
    const char* what;
    std::string file;
    uint64_t text_length;
};

std::string Bytes(size_t count, char fill = 'a') { return std::string(count, fill); }

TEST(EndOfText, FirstMarkWithinTheLastBytesEndsTheText)
{
    const EndCase cases[] = {
        {"empty file", "", 0},
        {"no mark", "\"a\",\"b\",\"c\",\"d\"\r\n", 17},
        {"last byte is the mark", "ab\x1a", 2},
        {"a run of marks: the first counts", "ab\x1a\x1a\x1a", 2},
        {"128 bytes, mark first", "\x1a" + Bytes(127), 0},
        {"129 bytes, mark first: too far back", "\x1a" + Bytes(128), 129},
        {"mark exactly 128 from the end", Bytes(10) + "\x1a" + Bytes(127), 10},
        {"early mark ignored, later one found", "\x1a" + Bytes(200) + "\x1a" + Bytes(5), 201},
    };
    for (const EndCase& c : cases) {
        EXPECT_EQ(TextLengthOf(c.file), c.text_length) << c.what;
        // The second check hands over just the tail, yet the answer must count from the start of
        // the file. For the 138-byte case the search starts at 10, and a mark at index 0 of the
        // tail gives 10.
        const uint64_t start = EndOfTextSearchStart(c.file.size());
        EXPECT_EQ(FindEndOfText(c.file.size(), std::string_view(c.file).substr(start)), c.text_length) << c.what;
    }
}

TEST(EndOfText, ATailCutShortIsSearchedAsFarAsItGoes)
{
    // 300 bytes, the read of the last 128 gave only 10 of them.
    EXPECT_EQ(EndOfTextSearchStart(300), 172u);
    EXPECT_EQ(FindEndOfText(300, Bytes(10)), 300u);
    // The tail begins at offset 172 and the mark is at its index 4, hence 172 + 4 = 176.
    EXPECT_EQ(FindEndOfText(300, Bytes(4) + "\x1a"), 176u);
}

}  // namespace
}  // namespace talvorin
