// The fold table of the screen's character set and its SQL forms.
#include "forms/pc_fold.h"

#include "common/charset.h"

namespace talvorin {

namespace {

// The accented Latin letters of the PC set, each with its plain letter.
struct LetterFold {
    uint8_t code;
    char letter;
};
constexpr LetterFold kAccented[] = {
    {0x80, 'c'}, {0x81, 'u'}, {0x82, 'e'}, {0x83, 'a'}, {0x84, 'a'}, {0x85, 'a'}, {0x86, 'a'}, {0x87, 'c'},
    {0x88, 'e'}, {0x89, 'e'}, {0x8A, 'e'}, {0x8B, 'i'}, {0x8C, 'i'}, {0x8D, 'i'}, {0x8E, 'a'}, {0x8F, 'a'},
    {0x90, 'e'}, {0x93, 'o'}, {0x94, 'o'}, {0x95, 'o'}, {0x96, 'u'}, {0x97, 'u'}, {0x98, 'y'}, {0x99, 'o'},
    {0x9A, 'u'}, {0xA0, 'a'}, {0xA1, 'i'}, {0xA2, 'o'}, {0xA3, 'u'}, {0xA4, 'n'}, {0xA5, 'n'},
};
constexpr uint8_t kCapitalAe = 0x92;

void AppendGlyph(std::string& out, uint8_t code) { AppendUtf8(out, PcGlyph(code)); }

}  // namespace

const std::array<uint8_t, 256>& PcFoldTable()
{
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        // Each code starts as itself, so the steps below set only the codes that fold.
        for (int code = 0; code < 256; ++code) t[static_cast<size_t>(code)] = static_cast<uint8_t>(code);
        for (int code = 'A'; code <= 'Z'; ++code) t[static_cast<size_t>(code)] = static_cast<uint8_t>(code - 'A' + 'a');
        for (const LetterFold& fold : kAccented) t[fold.code] = static_cast<uint8_t>(fold.letter);
        // The table gives one code for one code, so this folds to the small ligature, not to two
        // letters.
        t[kCapitalAe] = kSmallAe;
        return t;
    }();
    return table;
}

SqlTranslate FoldTranslate()
{
    const std::array<uint8_t, 256>& fold = PcFoldTable();
    SqlTranslate pair;
    for (int code = 1; code < 256; ++code) {
        const uint8_t to = fold[static_cast<size_t>(code)];
        // translate() leaves characters that are not in `from` alone, so these need no pair.
        if (to == code) continue;
        // Both strings gain one character a pass. Places match by character, not by byte: an
        // accented letter takes two bytes in UTF-8, its plain letter one.
        AppendGlyph(pair.from, static_cast<uint8_t>(code));
        AppendGlyph(pair.to, to);
    }
    return pair;
}

SqlTranslate CompactTranslate()
{
    SqlTranslate pair = FoldTranslate();
    // These must come last: put earlier, they would shift the pairs after them. With them
    // "AB-12/3" becomes "ab123". Keep the four in step with IsCompactGap.
    pair.from += " -./";
    return pair;
}

}  // namespace talvorin
