// talvorin-office(1) names every index the office's schema makes.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "central/office_schema.h"

namespace talvorin::testing {
namespace {

TEST(OfficeSchemaDocs, ManualNamesEveryIndex)
{
    std::ifstream in(std::string(TALVORIN_SOURCE_DIR) + "/man/talvorin-office.1.in");
    ASSERT_TRUE(in) << "no man/talvorin-office.1.in";
    std::stringstream page;
    page << in.rdbuf();
    ASSERT_FALSE(OfficeIndexes().empty());
    // Whole names: office_record_item is not office_record_item_words.
    for (const OfficeIndex& index : OfficeIndexes())
        EXPECT_TRUE(std::regex_search(page.str(), std::regex(std::string("\\b") + index.name + "\\b"))) << index.name;
}

}  // namespace
}  // namespace talvorin::testing
