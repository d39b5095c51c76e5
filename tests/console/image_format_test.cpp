// The screen image header: its fields little-endian at their places, and the
// files too short for one.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "console/image_format.h"

namespace talvorin {
namespace {

struct HeaderCase {
    const char* what;
    ImageHeader header;
    std::array<uint8_t, 7> bytes;
};

TEST(ImageFormat, HeaderFieldsStandLittleEndianAtTheirPlaces)
{
    const HeaderCase cases[] = {
        {"whole screen", kWholeScreenHeader, {0xFD, 0x00, 0xB8, 0x00, 0x00, 0xA0, 0x0F}},
        {"partial, other kind", {0x00, 0xB800, 0x00A0, 0x0004}, {0x00, 0x00, 0xB8, 0xA0, 0x00, 0x04, 0x00}},
        {"every field different", {0x12, 0x3456, 0x789A, 0xBCDE}, {0x12, 0x56, 0x34, 0x9A, 0x78, 0xDE, 0xBC}},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ImageHeaderBytes(c.header), c.bytes);
        std::vector<uint8_t> file(c.bytes.begin(), c.bytes.end());
        file.push_back(0x41);  // data do not change the header
        EXPECT_EQ(ReadImageHeader(file), c.header);
    }
}

TEST(ImageFormat, FilesTooShortOrForAnotherSegmentAreNoScreenImage)
{
    const std::array<uint8_t, 7> whole = ImageHeaderBytes(kWholeScreenHeader);
    for (size_t size = 0; size < whole.size(); ++size)
        EXPECT_FALSE(ReadImageHeader(std::span(whole.data(), size)).has_value()) << size << " bytes";
    EXPECT_TRUE(ImageIsForTheScreen(kWholeScreenHeader));
    EXPECT_FALSE(ImageIsForTheScreen({0xFD, 0xB000, 0, 4000}));  // the monochrome screen's segment
    EXPECT_FALSE(ImageIsForTheScreen({0xFD, 0x0000, 0, 4000}));
}

}  // namespace
}  // namespace talvorin
