// The PC character set: glyphs, the way back, ASCII stand-ins and UTF-8.
#include "common/charset.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <set>
#include <string>

namespace talvorin {
namespace {

TEST(Charset, EveryCodeWithItsOwnGlyphReadsBack)
{
    // Code 0 shows the same blank as the space; every other code has a glyph
    // of its own and finds its way back to it.
    std::set<char32_t> seen;
    for (int code = 1; code < 256; ++code) {
        const char32_t glyph = PcGlyph(static_cast<uint8_t>(code));
        EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats a glyph";
        EXPECT_EQ(PcCodeOf(glyph), code) << "code " << code;
    }
    EXPECT_EQ(PcGlyph(0), U' ');
    EXPECT_EQ(PcCodeOf(U' '), 32);
}

TEST(Charset, GlyphsOfTheScreen)
{
    struct Case {
        uint8_t code;
        char32_t glyph;
    };
    const Case cases[] = {
        {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x07, U'\u2022'},
        {0x0D, U'\u266A'}, {0x10, U'\u25BA'}, {0x11, U'\u25C4'}, {0x14, U'\u00B6'},
        {0x15, U'\u00A7'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x20, U' '},
        {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
        {0x9E, U'\u20A7'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xC9, U'\u2554'},
        {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xDF, U'\u2580'}, {0xE1, U'\u00DF'},
        {0xE6, U'\u00B5'}, {0xFA, U'\u00B7'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    for (const Case& c : cases) EXPECT_EQ(PcGlyph(c.code), c.glyph) << "code " << int(c.code);
}

TEST(Charset, UpperHalfAgreesWithTheSystemCodePage)
{
    // glibc's CP437 converter is an independent source for codes 128 to 255.
    iconv_t cd = iconv_open("UTF-32LE", "CP437");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int code = 128; code < 256; ++code) {
        char in = static_cast<char>(code);
        char out[8] = {};
        char* inp = &in;
        char* outp = out;
        size_t inleft = 1;
        size_t outleft = sizeof out;
        ASSERT_NE(iconv(cd, &inp, &inleft, &outp, &outleft), static_cast<size_t>(-1));
        const auto* b = reinterpret_cast<const unsigned char*>(out);
        const char32_t expected = b[0] | b[1] << 8 | b[2] << 16 | static_cast<char32_t>(b[3]) << 24;
        EXPECT_EQ(PcGlyph(static_cast<uint8_t>(code)), expected) << "code " << code;
    }
    iconv_close(cd);
}

TEST(Charset, CodeOfCharacters)
{
    struct Case {
        char32_t ch;
        int code;
    };
    const Case cases[] = {
        {U'\0', 0},       {U'\x01', 1},      {U'\r', 13},       {U'a', 'a'},
        {U'\x7F', 127},   {U'\u00A0', 255},  {U'\u263A', 1},    {U'\u2302', 127},
        {U'\u20AC', -1},  {U'\u00E3', -1},   {U'\uFFFD', -1},   {U'\U0001F600', -1},
        {0x110000, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(PcCodeOf(c.ch), c.code) << "U+" << std::hex << static_cast<uint32_t>(c.ch);
}

TEST(Charset, AsciiStandIns)
{
    struct Case {
        uint8_t code;
        char stand_in;
    };
    const Case cases[] = {
        {'A', 'A'},  {' ', ' '},  {'~', '~'},  {0x00, ' '}, {0xFF, ' '}, {0xB3, '|'},
        {0xBA, '|'}, {0xC4, '-'}, {0xCD, '-'}, {0xDA, '+'}, {0xC9, '+'}, {0xC5, '+'},
        {0xBC, '+'}, {0xB0, '#'}, {0xDB, '#'}, {0xDF, '#'}, {0x7F, '?'}, {0x1A, '>'},
        {0x03, '?'}, {0xAB, '?'}, {0xEC, '?'},
        // letters and signs by what they read as
        {0x82, 'e'}, {0xA5, 'N'}, {0x81, 'u'}, {0x9C, 'L'}, {0x9D, 'Y'}, {0x9F, 'f'},
        {0xE0, 'a'}, {0xE3, 'p'}, {0xE4, 'S'}, {0xA8, '?'}, {0xAD, '!'}, {0xF1, '+'},
        {0xF8, 'o'}, {0xFD, '2'}, {0x18, '^'}, {0x19, 'v'}, {0x15, 'S'},
    };
    for (const Case& c : cases) EXPECT_EQ(PcAsciiStandIn(c.code), c.stand_in) << "code " << int(c.code);

    // Whatever the code, the stand-in is a printable ASCII character.
    for (int code = 0; code < 256; ++code) {
        const char ch = PcAsciiStandIn(static_cast<uint8_t>(code));
        EXPECT_TRUE(ch >= 32 && ch < 127) << "code " << code;
    }
}

// glibc's transliteration to ASCII (in C.UTF-8) is an independent source for
// the letters: each one stands in as the first letter it becomes there.
TEST(Charset, LettersStandInAsTheirPlainLetter)
{
    const std::string saved = setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    iconv_t cd = iconv_open("ASCII//TRANSLIT", "UTF-32LE");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    int letters = 0;
    for (int code = 128; code < 256; ++code) {
        const char32_t glyph = PcGlyph(static_cast<uint8_t>(code));
        if (!iswalpha(static_cast<wint_t>(glyph))) continue;
        char in[4] = {static_cast<char>(glyph & 0xFF), static_cast<char>((glyph >> 8) & 0xFF),
                      static_cast<char>((glyph >> 16) & 0xFF), 0};
        char out[8] = {};
        char* inp = in;
        char* outp = out;
        size_t inleft = sizeof in;
        size_t outleft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1)) continue;
        const char first = out[0];
        if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) continue;  // Greek: "?"
        EXPECT_EQ(PcAsciiStandIn(static_cast<uint8_t>(code)), first) << "code " << code;
        ++letters;
    }
    iconv_close(cd);
    setlocale(LC_CTYPE, saved.c_str());
    EXPECT_GE(letters, 35) << "too few letters compared: is the C.UTF-8 locale there?";
}

TEST(Charset, Utf8Encoding)
{
    struct Case {
        char32_t ch;
        const char* bytes;
    };
    const Case cases[] = {
        {U'A', "A"},
        {U'\u00E9', "\xC3\xA9"},
        {U'\u07FF', "\xDF\xBF"},
        {U'\u0800', "\xE0\xA0\x80"},
        {U'\u263A', "\xE2\x98\xBA"},
        {U'\U0001F600', "\xF0\x9F\x98\x80"},
        {0xD800, "\xEF\xBF\xBD"},    // a surrogate is no character
        {0x110000, "\xEF\xBF\xBD"},  // beyond Unicode
    };
    for (const Case& c : cases) {
        std::string out = "x";
        AppendUtf8(out, c.ch);
        EXPECT_EQ(out, std::string("x") + c.bytes) << "U+" << std::hex << static_cast<uint32_t>(c.ch);
    }
    std::string nul;
    AppendUtf8(nul, 0);
    EXPECT_EQ(nul, std::string(1, '\0'));
}

// Strict reading: every well-formed character at the edges of each length,
// and each way a text can fail to be UTF-8.
TEST(Charset, Utf8Decoding)
{
    struct Case {
        std::string bytes;
        bool valid;
        std::u32string chars;  // when valid
    };
    const Case cases[] = {
        {"", true, U""},
        {"A\x7F", true, U"A\x7F"},
        {"\xC2\x80\xDF\xBF", true, U"\u0080\u07FF"},
        {"\xE0\xA0\x80\xEF\xBF\xBF", true, U"\u0800\uFFFF"},
        {"\xED\x9F\xBF\xEE\x80\x80", true, U"\uD7FF\uE000"},  // around the surrogates
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true, U"\U00010000\U0010FFFF"},
        {"\xC0\xAF", false, U""},          // overlong
        {"\xC1\xBF", false, U""},
        {"\xE0\x9F\xBF", false, U""},
        {"\xF0\x8F\xBF\xBF", false, U""},
        {"\xED\xA0\x80", false, U""},      // a surrogate
        {"\xF4\x90\x80\x80", false, U""}, // past U+10FFFF
        {"\xF5\x80\x80\x80", false, U""},
        {"\x80", false, U""},                // a continuation byte alone
        {"a\xE2\x98", false, U""},          // the text ends inside a character
        {"\xE2\x98" "a", false, U""},       // a character cut short by another
        {"\xFF", false, U""},
    };
    for (const Case& c : cases) {
        std::u32string out = U"old";
        EXPECT_EQ(DecodeUtf8(c.bytes, out), c.valid) << ::testing::PrintToString(c.bytes);
        if (c.valid) {
            EXPECT_EQ(out, c.chars) << ::testing::PrintToString(c.bytes);
        }
    }

    // Every glyph of the screen reads back from its UTF-8.
    for (int code = 0; code < 256; ++code) {
        std::string bytes;
        AppendUtf8(bytes, PcGlyph(static_cast<uint8_t>(code)));
        std::u32string out;
        ASSERT_TRUE(DecodeUtf8(bytes, out)) << "code " << code;
        EXPECT_EQ(out, std::u32string(1, PcGlyph(static_cast<uint8_t>(code)))) << "code " << code;
    }
}

// Byte by byte: where a character broke off, the byte that broke it is offered
// again and reads as itself.
TEST(Charset, Utf8ReaderOffersTheByteThatCutACharacterAgain)
{
    Utf8Reader reader;
    char32_t ch = 0;
    EXPECT_EQ(ReadUtf8Byte(reader, 0xE2, ch), Utf8Step::More);
    EXPECT_TRUE(Utf8Pending(reader));
    EXPECT_EQ(ReadUtf8Byte(reader, 0x98, ch), Utf8Step::More);
    EXPECT_EQ(ReadUtf8Byte(reader, 'x', ch), Utf8Step::Cut);
    EXPECT_FALSE(Utf8Pending(reader));
    EXPECT_EQ(ReadUtf8Byte(reader, 'x', ch), Utf8Step::Character);
    EXPECT_EQ(ch, U'x');
    EXPECT_EQ(ReadUtf8Byte(reader, 0xBF, ch), Utf8Step::Invalid);
    EXPECT_FALSE(Utf8Pending(reader));
    EXPECT_EQ(ReadUtf8Byte(reader, 0xC3, ch), Utf8Step::More);
    EXPECT_EQ(ReadUtf8Byte(reader, 0xA9, ch), Utf8Step::Character);
    EXPECT_EQ(ch, U'\u00E9');
}

}  // namespace
}  // namespace talvorin
