// The PC text screen's character set: the glyph each of the 256 codes shows,
// and the way back from a Unicode character to its code. One table serves the
// screen, the keyboard, the printout and the image tool, and one UTF-8 reader
// and writer serves them all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace talvorin {

// The Unicode character shown for `code` (code 0 and 255 show as blanks).
char32_t PcGlyph(uint8_t code);

// The code that shows `ch`, or -1 when the character set has none.
int PcCodeOf(char32_t ch);

// A readable ASCII character standing in for `code` where the terminal cannot
// show UTF-8: accented letters as their letter, line drawing as + - |,
// printable ASCII as itself, "?" where nothing reads alike.
char PcAsciiStandIn(uint8_t code);

// Appends `ch` to `out` in UTF-8.
void AppendUtf8(std::string& out, char32_t ch);

// Strict UTF-8 read one byte at a time: no overlong forms, no surrogates,
// nothing past U+10FFFF.
struct Utf8Reader {
    char32_t value = 0;
    int left = 0;        // continuation bytes still to come
    uint8_t low = 0x80;  // range allowed for the next one
    uint8_t high = 0xBF;
};

enum class Utf8Step : uint8_t {
    Character,  // the byte ends a character (given out)
    More,       // the byte begins or continues one
    Invalid,    // the byte cannot begin a character: taken and refused
    Cut,        // the character begun ends short: the byte is not taken, offer it again
};

Utf8Step ReadUtf8Byte(Utf8Reader& reader, uint8_t byte, char32_t& ch);

// Whether a character has begun and not ended.
inline bool Utf8Pending(const Utf8Reader& reader) { return reader.left > 0; }

// The characters of `text`; false when it is not strict UTF-8 throughout.
bool DecodeUtf8(std::string_view text, std::u32string& out);

// Calls `each` with every character of `text` and its bytes there; a byte
// that is not part of strict UTF-8 (or a character cut short) comes as
// U+FFFD with no bytes, so that a writer can put its replacement.
void ForEachUtf8Character(std::string_view text, const std::function<void(char32_t, std::string_view)>& each);

}  // namespace talvorin
