// Screen image files: the whole-screen layout the tool writes, the files it
// refuses, and placing partial images the way the program's loader does.
#include <gtest/gtest.h>

#include <string>

#include "cell_buffers.h"
#include "screenimage/image_bytes.h"

namespace talvorin::testing {
namespace {

// Builds image files in memory and takes them through the steps of loading: SplitImageFile parts
// the bytes into header and data or gives a reason, IsWholeScreen judges the header alone, and
// PlaceImageData copies the data into a cell buffer. One test makes the round trip from cells to
// file and back. The two parameterized suites run over tables of refusals, and the last test
// compares the buffer byte by byte after partial images.
TEST(ImageFile, WholeScreenImageIsHeaderThenTheCells)
{
    const CellBuffer cells = RandomCells(3);
    const std::string image = WholeScreenImage(cells);
    ASSERT_EQ(image.size(), 4007u);
    // Words are stored low byte first: 00 B8 is segment 0xB800, 00 00 the offset, A0 0F the length
    // 0x0FA0 = 4000. The explicit 7 is needed because the literal contains zero bytes, which would
    // otherwise end the string at the second byte.
    EXPECT_EQ(image.substr(0, 7), std::string("\xFD\x00\xB8\x00\x00\xA0\x0F", 7));
    EXPECT_EQ(image.substr(7), std::string(reinterpret_cast<const char*>(cells.data()), cells.size()));

    ImageFile file;
    std::string problem;
    ASSERT_TRUE(SplitImageFile(image, file, problem)) << problem;
    EXPECT_TRUE(IsWholeScreen(file.header, problem)) << problem;
    CellBuffer placed{};
    PlaceImageData(file, placed);
    EXPECT_EQ(placed, cells);
}

struct SplitRefusal {
    const char* name;
    std::string bytes;
    const char* expected;
};

// Each expected text is a fragment looked for in the problem, so it may leave out the rest of the
// message. The wrong-segment rows carry all the data they announce, which leaves the segment as
// the reason for refusal.
const SplitRefusal kSplitRefusals[] = {
    {"empty", "", "too short for a screen image: 0 bytes, the header alone takes 7"},
    {"five_bytes", std::string("\xFD\x00\xB8\x00\x00", 5), "too short for a screen image: 5 bytes"},
    {"header_less_one", ImageFileHeader(0xFD, 0xB800, 0, 4000).substr(0, 6), "6 bytes, the header alone takes 7"},
    {"half_the_data", ImageFileHeader(0xFD, 0xB800, 0, 4000) + std::string(2000, 'x'),
     "damaged: the header announces 4000 data bytes, the file holds 2000"},
    {"one_byte_short", ImageFileHeader(0xFD, 0xB800, 0, 4000) + std::string(3999, 'x'),
     "announces 4000 data bytes, the file holds 3999"},
    {"monochrome_segment", ImageFileHeader(0xFD, 0xB000, 0, 4000) + std::string(4000, 'x'),
     "not a screen image: its data belong to segment 0xB000, the colour text screen is 0xB800"},
    {"program_memory", ImageFileHeader(0xFD, 0x1234, 0, 4) + "abcd", "segment 0x1234"},
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name
// instead of a dump of the struct.
void PrintTo(const SplitRefusal& c, std::ostream* out) { *out << c.name; }

class ImageFileRefusal : public ::testing::TestWithParam<SplitRefusal> {};

TEST_P(ImageFileRefusal, SaysWhyInOneLine)
{
    ImageFile file;
    std::string problem;
    EXPECT_FALSE(SplitImageFile(GetParam().bytes, file, problem));
    EXPECT_NE(problem.find(GetParam().expected), std::string::npos) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Files, ImageFileRefusal, ::testing::ValuesIn(kSplitRefusals),
                         [](const auto& named) { return std::string(named.param.name); });

struct WholeScreenCase {
    const char* name;
    ImageHeader header;
    const char* refusal;  // null: a whole screen
};

// The "offset" row ends exactly at the screen's end, 2 + 3998 = 4000, and is still refused:
// reaching the end is not enough.
const WholeScreenCase kWholeScreenCases[] = {
    {"whole", {0xFD, 0xB800, 0, 4000}, nullptr},
    {"other_kind", {0x00, 0xB800, 0, 4000}, "kind byte 0x00, expected 0xFD"},
    {"offset", {0xFD, 0xB800, 2, 3998}, "offset 2, length 3998 (a whole screen is offset 0, length 4000)"},
    {"too_long", {0xFD, 0xB800, 0, 4096}, "offset 0, length 4096"},
    {"half", {0xFD, 0xB800, 0, 2000}, "offset 0, length 2000"},
};

void PrintTo(const WholeScreenCase& c, std::ostream* out) { *out << c.name; }

class WholeScreenCheck : public ::testing::TestWithParam<WholeScreenCase> {};

TEST_P(WholeScreenCheck, OnlyOffsetZeroLengthFourThousand)
{
    std::string problem;
    const bool whole = IsWholeScreen(GetParam().header, problem);
    if (!GetParam().refusal) {
        EXPECT_TRUE(whole) << problem;
        // Leaves before the search below, which needs a refusal text that is not null.
        return;
    }
    EXPECT_FALSE(whole);
    EXPECT_NE(problem.find(GetParam().refusal), std::string::npos) << problem;
}

INSTANTIATE_TEST_SUITE_P(Headers, WholeScreenCheck, ::testing::ValuesIn(kWholeScreenCases),
                         [](const auto& named) { return std::string(named.param.name); });

// Partial images change only the bytes they cover, as on the program's screen.
TEST(ImageFile, PlacesPartialImagesLikeTheLoader)
{
    struct Case {
        uint16_t offset;
        std::string data;
        size_t first;  // first buffer byte changed
    };
    // A row takes 80 cells of 2 bytes, so offset 160 is the start of row 2.
    const Case cases[] = {
        {160, "AbCd", 160},                    // two cells at row 2, column 1
        {3996, "123456", 3996},                // runs past the end: 4 bytes land
        {0, "Z", 0},                           // odd length: character, not attribute
        {4000, "lost", 4000},                  // entirely beyond the buffer
    };
    for (const auto& c : cases) {
        // The header announces only the length of c.data, so the added 0x1A lies past the data and
        // must be counted as one trailing byte.
        const std::string bytes = ImageFileHeader(0xFD, 0xB800, c.offset, static_cast<uint16_t>(c.data.size())) +
                                  c.data + "\x1A";
        ImageFile file;
        std::string problem;
        ASSERT_TRUE(SplitImageFile(bytes, file, problem)) << problem;
        EXPECT_EQ(file.trailing, 1u);
        CellBuffer cells = BlankCells();
        const CellBuffer before = cells;
        PlaceImageData(file, cells);
        for (size_t k = 0; k < cells.size(); ++k) {
            // For offset 3996 the loop ends at byte 3999, so only "1234" is compared; for offset
            // 4000 no byte is covered and the whole buffer must equal the copy taken before.
            const bool covered = k >= c.first && k < c.first + c.data.size();
            EXPECT_EQ(cells[k], covered ? static_cast<uint8_t>(c.data[k - c.first]) : before[k])
                << "offset " << c.offset << ", buffer byte " << k;
        }
    }
}

}  // namespace
}  // namespace talvorin::testing
