// The tables of the escape forms terminals send for keys.
#include "terminal/key_forms.h"

#include <algorithm>
#include <array>

namespace talvorin {

namespace {

// Holds the fixed tables that pair the numbers, final bytes and whole strings of escape sequences
// with keys or modifiers, and looks entries up in them. The tables are compile-time constants
// private to this file; callers see them as read-only spans, which stay valid for the whole run
// because the arrays are static. A lookup scans from the front, returns the first match, and gives
// an empty optional when there is none. Nothing here parses input or keeps state, so a caller
// first splits a sequence into its parts, then picks the table that fits its prefix.
constexpr Key F(uint8_t n, uint8_t mods = kModNone) { return Key::FunctionKey(n, mods); }
constexpr Key Named(KeyName name) { return Key::Named(name); }

// Two numbers may share a key (1 and 7 are both Home), but a number must appear once, since a
// second entry would never be found. Gaps such as 16 and 22 yield no key. Entries from 25 on
// already carry Shift, and WithMods only adds: 25 with Ctrl becomes Ctrl+Shift+F3.
constexpr std::array kNumberForms = {
    NumberForm{1, Named(KeyName::Home)},      NumberForm{7, Named(KeyName::Home)},
    NumberForm{2, Named(KeyName::Insert)},    NumberForm{3, Named(KeyName::Delete)},
    NumberForm{4, Named(KeyName::End)},       NumberForm{8, Named(KeyName::End)},
    NumberForm{5, Named(KeyName::PageUp)},    NumberForm{6, Named(KeyName::PageDown)},
    NumberForm{11, F(1)},  NumberForm{12, F(2)},  NumberForm{13, F(3)},  NumberForm{14, F(4)},
    NumberForm{15, F(5)},  NumberForm{17, F(6)},  NumberForm{18, F(7)},  NumberForm{19, F(8)},
    NumberForm{20, F(9)},  NumberForm{21, F(10)}, NumberForm{23, F(11)}, NumberForm{24, F(12)},
    NumberForm{25, F(3, kModShift)}, NumberForm{26, F(4, kModShift)},  NumberForm{28, F(5, kModShift)},
    NumberForm{29, F(6, kModShift)}, NumberForm{31, F(7, kModShift)},  NumberForm{32, F(8, kModShift)},
    NumberForm{33, F(9, kModShift)}, NumberForm{34, F(10, kModShift)},
};

constexpr std::array kLetterForms = {
    FinalForm{'A', Named(KeyName::Up)},   FinalForm{'B', Named(KeyName::Down)},
    FinalForm{'C', Named(KeyName::Right)}, FinalForm{'D', Named(KeyName::Left)},
    FinalForm{'H', Named(KeyName::Home)}, FinalForm{'F', Named(KeyName::End)},
    FinalForm{'E', Named(KeyName::KeypadCentre)},
    FinalForm{'P', F(1)}, FinalForm{'Q', F(2)}, FinalForm{'R', F(3)}, FinalForm{'S', F(4)},
};

constexpr std::array kCsiLetterForms = {
    FinalForm{'Z', Named(KeyName::BackTab)},
    FinalForm{'G', Named(KeyName::KeypadCentre)},
};

// These keys carry no modifier of their own: the same letter means Shift or Ctrl depending on the
// prefix, so the caller has to add it.
constexpr std::array kRxvtArrowForms = {
    FinalForm{'a', Named(KeyName::Up)},    FinalForm{'b', Named(KeyName::Down)},
    FinalForm{'c', Named(KeyName::Right)}, FinalForm{'d', Named(KeyName::Left)},
};

// Kept apart from kLetterForms because the letters clash: A is F1 here but Up there.
constexpr std::array kLinuxFunctionForms = {
    FinalForm{'A', F(1)}, FinalForm{'B', F(2)}, FinalForm{'C', F(3)}, FinalForm{'D', F(4)}, FinalForm{'E', F(5)},
};

constexpr std::array kKeypadForms = {
    FinalForm{'M', Key::Character(13)}, FinalForm{'X', Key::Character('=')},
    FinalForm{'j', Key::Character('*')}, FinalForm{'k', Key::Character('+')},
    FinalForm{'l', Key::Character(',')}, FinalForm{'m', Key::Character('-')},
    FinalForm{'n', Key::Character('.')}, FinalForm{'o', Key::Character('/')},
    FinalForm{'p', Key::Character('0')}, FinalForm{'q', Key::Character('1')},
    FinalForm{'r', Key::Character('2')}, FinalForm{'s', Key::Character('3')},
    FinalForm{'t', Key::Character('4')}, FinalForm{'u', Key::Character('5')},
    FinalForm{'v', Key::Character('6')}, FinalForm{'w', Key::Character('7')},
    FinalForm{'x', Key::Character('8')}, FinalForm{'y', Key::Character('9')},
};

// Matched as whole strings because the final byte alone would mislead: P is F1 in kLetterForms,
// but ESC [ P is Delete here.
constexpr std::array kStOutsideKeypadForms = {
    StringForm{"\x1b[4h", Named(KeyName::Insert)},
    StringForm{"\x1b[P", Named(KeyName::Delete)},
    StringForm{"\x1b[2J", Key::Named(KeyName::Home, kModShift)},
};

constexpr uint8_t kShiftAlt = kModShift | kModAlt;
constexpr uint8_t kShiftCtrl = kModShift | kModCtrl;
constexpr uint8_t kAltCtrl = kModAlt | kModCtrl;

// Code 1, no modifier, has no entry, so looking it up gives an empty optional rather than
// kModNone. Code 6 is 1 + 1 + 4, hence Shift and Ctrl.
constexpr std::array kXtermModifiers = {
    ModifierForm{2, kModShift}, ModifierForm{3, kModAlt},    ModifierForm{4, kShiftAlt},
    ModifierForm{5, kModCtrl},  ModifierForm{6, kShiftCtrl}, ModifierForm{7, kAltCtrl},
    ModifierForm{8, kModShift | kModAlt | kModCtrl},
};

// The codes are character values held as int, so a final byte can be passed to ModsOfCode as it
// is.
constexpr std::array kRxvtModifiers = {
    ModifierForm{'$', kModShift}, ModifierForm{'^', kModCtrl}, ModifierForm{'@', kShiftCtrl},
};

}  // namespace

std::span<const NumberForm> NumberForms() { return kNumberForms; }
std::span<const FinalForm> LetterForms() { return kLetterForms; }
std::span<const FinalForm> CsiLetterForms() { return kCsiLetterForms; }
std::span<const FinalForm> RxvtArrowForms() { return kRxvtArrowForms; }
std::span<const FinalForm> LinuxFunctionForms() { return kLinuxFunctionForms; }
std::span<const FinalForm> KeypadForms() { return kKeypadForms; }
std::span<const ModifierForm> XtermModifiers() { return kXtermModifiers; }
std::span<const ModifierForm> RxvtModifiers() { return kRxvtModifiers; }
std::span<const StringForm> StOutsideKeypadForms() { return kStOutsideKeypadForms; }

std::optional<Key> KeyOfNumber(int number)
{
    const auto it = std::find_if(kNumberForms.begin(), kNumberForms.end(),
                                 [number](const NumberForm& form) { return form.number == number; });
    if (it == kNumberForms.end()) return std::nullopt;
    return it->key;
}

std::optional<Key> KeyOfFinal(std::span<const FinalForm> forms, char final)
{
    const auto it = std::find_if(forms.begin(), forms.end(), [final](const FinalForm& form) { return form.final == final; });
    if (it == forms.end()) return std::nullopt;
    return it->key;
}

// An empty result means an unknown code, which callers must keep apart from a present value of
// zero modifiers.
std::optional<uint8_t> ModsOfCode(std::span<const ModifierForm> forms, int code)
{
    const auto it = std::find_if(forms.begin(), forms.end(), [code](const ModifierForm& form) { return form.code == code; });
    if (it == forms.end()) return std::nullopt;
    return it->mods;
}

}  // namespace talvorin
