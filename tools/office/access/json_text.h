// Text as a JSON string: the audit's lines and the branch column of an export.
#pragma once

#include <string>
#include <string_view>

namespace talvorin {

// Appends `text` in double quotes with `"`, `\` and the codes below 32
// escaped; a byte that is not part of valid UTF-8 comes out as \ufffd.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace talvorin
