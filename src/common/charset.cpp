// The glyph table of the PC character set, the way back from a glyph, and ASCII stand-ins.
#include "common/charset.h"

#include <algorithm>
#include <array>
#include <utility>

namespace talvorin {

namespace {

// The glyph of every code of the PC text screen's character set. Codes 1 to 31
// and 127 are pictures, not controls; 0 and 255 are blanks (255 the no-break
// space, so that it reads back to its own code).
constexpr std::array<char32_t, 256> kGlyphs = {
    // 0x00
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    // 0x10
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    // 0x20 - 0x7E: ASCII
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~',
    U'\u2302',
    // 0x80
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 0x90
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // 0xA0
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 0xB0
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // 0xC0
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // 0xD0
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 0xE0
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // 0xF0
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// A readable one-cell ASCII character for each glyph, for terminals that
// cannot show UTF-8: letters without their accents (Greek ones by their Latin
// letter), line drawing as + - |, blocks as #, arrows by their direction, and
// "?" only where nothing reads alike. Codes 32 to 126 stand for themselves.
constexpr char kControlStandIns[] =
    " oo?+??*#o#????*"   // 0x00  ☺ ☻ ♥ ♦ ♣ ♠ • ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    "><|!?S-|^v><L-^v";  // 0x10  ► ◄ ↕ ‼ ¶ § ▬ ↨ ↑ ↓ → ← ∟ ↔ ▲ ▼
constexpr char kUpperStandIns[] =
    "CueaaaaceeeiiiAA"   // 0x80  Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    "EaAooouuyOUcLYPf"   // 0x90  É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    "aiounNao?--?\?!<>"  // 0xA0  á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    "###|++++++|+++++"   // 0xB0  ░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    "++++-++++++++-++"   // 0xC0  └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    "+++++++++++#####"   // 0xD0  ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    "asGpSsutFOOd?fen"   // 0xE0  α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    "=+><()/~o..vn2# ";  // 0xF0  ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ (no-break space)
static_assert(sizeof kControlStandIns == 32 + 1 && sizeof kUpperStandIns == 128 + 1);

using GlyphCode = std::pair<char32_t, uint8_t>;

// Glyphs 128 and above, sorted for the way back (ASCII maps to itself).
const std::array<GlyphCode, 160>& SortedUpperGlyphs()
{
    static const std::array<GlyphCode, 160> table = [] {
        std::array<GlyphCode, 160> t{};
        size_t n = 0;
        for (int code = 1; code < 32; ++code) t[n++] = {kGlyphs[code], static_cast<uint8_t>(code)};
        t[n++] = {kGlyphs[127], 127};
        for (int code = 128; code < 256; ++code) t[n++] = {kGlyphs[code], static_cast<uint8_t>(code)};
        std::sort(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n));
        return t;
    }();
    return table;
}

}  // namespace

char32_t PcGlyph(uint8_t code) { return kGlyphs[code]; }

int PcCodeOf(char32_t ch)
{
    if (ch < 0x80) return static_cast<int>(ch);
    const auto& table = SortedUpperGlyphs();
    const auto it = std::lower_bound(table.begin(), table.end(), GlyphCode{ch, 0});
    if (it == table.end() || it->first != ch) return -1;
    return it->second;
}

char PcAsciiStandIn(uint8_t code)
{
    if (code >= 32 && code < 127) return static_cast<char>(code);
    if (code < 32) return kControlStandIns[code];
    if (code == 127) return '?';
    return kUpperStandIns[code - 128];
}

void AppendUtf8(std::string& out, char32_t ch)
{
    if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) ch = 0xFFFD;
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

Utf8Step ReadUtf8Byte(Utf8Reader& reader, uint8_t byte, char32_t& ch)
{
    if (reader.left > 0) {
        if (byte < reader.low || byte > reader.high) {
            reader = Utf8Reader{};
            return Utf8Step::Cut;
        }
        reader.value = (reader.value << 6) | (byte & 0x3F);
        reader.low = 0x80;
        reader.high = 0xBF;
        if (--reader.left > 0) return Utf8Step::More;
        ch = reader.value;
        reader = Utf8Reader{};
        return Utf8Step::Character;
    }
    if (byte < 0x80) {
        ch = byte;
        return Utf8Step::Character;
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
        reader.left = 1;
        reader.value = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        reader.left = 2;
        reader.value = byte & 0x0F;
        if (byte == 0xE0) reader.low = 0xA0;   // no overlong forms
        if (byte == 0xED) reader.high = 0x9F;  // no surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        reader.left = 3;
        reader.value = byte & 0x07;
        if (byte == 0xF0) reader.low = 0x90;
        if (byte == 0xF4) reader.high = 0x8F;  // nothing past U+10FFFF
    } else {
        return Utf8Step::Invalid;  // a stray continuation byte, or a lead byte of an overlong or too large form
    }
    return Utf8Step::More;
}

bool DecodeUtf8(std::string_view text, std::u32string& out)
{
    out.clear();
    Utf8Reader reader;
    for (const char c : text) {
        char32_t ch = 0;
        const Utf8Step step = ReadUtf8Byte(reader, static_cast<uint8_t>(c), ch);
        if (step == Utf8Step::Character) out += ch;
        if (step == Utf8Step::Invalid || step == Utf8Step::Cut) return false;
    }
    return !Utf8Pending(reader);
}

void ForEachUtf8Character(std::string_view text, const std::function<void(char32_t, std::string_view)>& each)
{
    Utf8Reader reader;
    size_t begun = 0;  // where the character under way began
    for (size_t i = 0; i < text.size(); ++i) {
        if (!Utf8Pending(reader)) begun = i;
        char32_t ch = 0;
        switch (ReadUtf8Byte(reader, static_cast<uint8_t>(text[i]), ch)) {
            case Utf8Step::More: break;
            case Utf8Step::Invalid: each(U'\uFFFD', {}); break;
            case Utf8Step::Cut:
                each(U'\uFFFD', {});
                reader = Utf8Reader();
                --i;  // the byte begins what comes next
                break;
            case Utf8Step::Character: each(ch, text.substr(begun, i + 1 - begun)); break;
        }
    }
    if (Utf8Pending(reader)) each(U'\uFFFD', {});
}

}  // namespace talvorin
