// The two images the program ships: their sources are in the tool's own form,
// the build made the images from them, and they leave black blanks wherever the
// program prints or asks over them.
#include <gtest/gtest.h>

#include <string>

#include "cell_buffers.h"
#include "screenimage/image_source.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {
namespace {

const char* const kShippedImages[] = {"BEGIN", "TALVORIN"};

CellBuffer ReadShipped(const std::string& name)
{
    CellBuffer cells{};
    std::string problem;
    EXPECT_TRUE(ReadImageSourceFile(kImageSources + "/" + name + ".txt", cells, problem)) << problem;
    return cells;
}

class ShippedImage : public ::testing::TestWithParam<const char*> {};

TEST_P(ShippedImage, SourceIsExactlyWhatTheToolWrites)
{
    const std::string text = ReadFile(kImageSources + "/" + GetParam() + ".txt");
    EXPECT_EQ(FormatImageSource(ReadShipped(GetParam())), text);
}

TEST_P(ShippedImage, BuiltImageIsMadeFromTheSource)
{
    const std::string built = ReadFile(std::string(TALVORIN_BUILD_DIR) + "/" + GetParam() + ".BSV");
    EXPECT_EQ(built, WholeScreenImage(ReadShipped(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Images, ShippedImage, ::testing::ValuesIn(kShippedImages));

// Cells the program writes on with a black background, and some margin.
struct FreeArea {
    const char* image;
    int top, left, bottom, right;
    const char* why;
};

const FreeArea kFreeAreas[] = {
    {"BEGIN", 20, 2, 24, 79, "\"Please Wait.....\" at row 23, columns 29 to 44, with a margin"},
    {"TALVORIN", 5, 1, 13, 80, "the four questions on rows 5 to 8 and answers running on"},
    {"TALVORIN", 20, 1, 24, 80,
     "the closing question from row 20, column 5, its answer and \"Redo from start\" below it, "
     "and the confirmation on row 23, columns 1 to 36"},
};

TEST(ShippedImages, LeaveBlackBlanksWhereTheProgramWrites)
{
    for (const FreeArea& area : kFreeAreas) {
        const CellBuffer cells = ReadShipped(area.image);
        for (int row = area.top; row <= area.bottom; ++row)
            for (int column = area.left; column <= area.right; ++column) {
                const size_t k = static_cast<size_t>((row - 1) * 80 + column - 1);
                EXPECT_EQ(cells[2 * k], ' ') << area.image << " row " << row << " column " << column
                                             << ": " << area.why;
                EXPECT_EQ(cells[2 * k + 1] & 0xF0, 0) << area.image << " row " << row << " column "
                                                      << column << " not on steady black: " << area.why;
            }
    }
}

}  // namespace
}  // namespace talvorin::testing
