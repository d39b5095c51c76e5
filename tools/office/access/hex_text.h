// Bytes as lower-case hexadecimal, two digits each: the hashes, salts and
// tokens of the accounts, sessions and audit.
#pragma once

#include <cstddef>
#include <string>

namespace talvorin {

std::string HexText(const unsigned char* bytes, size_t count);

}  // namespace talvorin
