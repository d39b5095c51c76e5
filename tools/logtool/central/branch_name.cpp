// Branch names checked before anything is sent.
#include "central/branch_name.h"

#include "common/charset.h"

namespace talvorin {

namespace {

// Counted in decoded characters, not bytes: 64 characters of three bytes each make 192 bytes and
// still pass.
constexpr size_t kLongestName = 64;

// Beside space and tab, this covers the no-break space (U+00A0) and the ideographic space
// (U+3000).
bool IsBlank(char32_t ch) { return ch == ' ' || ch == '\t' || ch == 0xA0 || ch == 0x3000; }

bool IsControl(char32_t ch) { return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F); }

}  // namespace

bool CheckBranchName(std::string_view name, std::string& problem)
{
    std::u32string characters;
    if (!DecodeUtf8(name, characters)) {
        problem = "the branch name is not UTF-8 text";
        return false;
    }
    if (characters.empty() || characters.size() > kLongestName) {
        problem = "a branch name is 1 to 64 characters, not " + std::to_string(characters.size());
        return false;
    }
    for (const char32_t ch : characters) {
        if (!IsControl(ch)) continue;
        problem = "the branch name holds a control character";
        return false;
    }
    // The length check above guarantees a first and a last character. A tab at either end was
    // already refused as a control character.
    if (IsBlank(characters.front()) || IsBlank(characters.back())) {
        problem = "the branch name begins or ends with a blank";
        return false;
    }
    return true;
}

}  // namespace talvorin
