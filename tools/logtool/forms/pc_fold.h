// The fold of the screen's character set that searches match through: capitals
// to small letters and accented letters to their plain ones (é, É and E alike),
// and its forms for SQL's translate(), which the chain's schema writes into the
// database so that the back office finds there what it finds in a log.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace talvorin {

constexpr uint8_t kSmallAe = 0x91;  // æ, a word character of its own
constexpr uint8_t kSharpS = 0xE1;   // ß, likewise

// The fold of each PC code: A-Z to a-z, the accented Latin letters to their
// plain letters, Æ to æ; every other code stays itself.
const std::array<uint8_t, 256>& PcFoldTable();

// Whether a code is taken out of a compact item (serial numbers): blank, dash, dot, slash.
inline bool IsCompactGap(uint8_t code) { return code == ' ' || code == '-' || code == '.' || code == '/'; }

// The fold as the two strings of SQL's translate(text, from, to), in UTF-8:
// each character of `from` becomes the one at its place in `to`, and one of
// `from` beyond the end of `to` is dropped.
struct SqlTranslate {
    std::string from;
    std::string to;
};
SqlTranslate FoldTranslate();
// The same with the compact gaps at the end of `from` and nothing for them in
// `to`, so that translate() drops them.
SqlTranslate CompactTranslate();

}  // namespace talvorin
