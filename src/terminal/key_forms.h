// The escape forms terminals send for keys whatever their terminfo entries
// say (xterm's, rxvt's and the Linux console's), as tables: the key decoder
// reads keys from them, and the tests build their cases from them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "console/key.h"

namespace talvorin {

// CSI n ~ and rxvt's CSI n $ ^ @: the key of each number. 25 to 34 are the
// keys past F12, which rxvt and the Linux console send for Shift+F3 to
// Shift+F10 (Shift+F1 and Shift+F2 are F11 and F12 there).
struct NumberForm {
    int number;
    Key key;
};

// A final byte and its key.
struct FinalForm {
    char final;
    Key key;
};

// Whole bytes and their key.
struct StringForm {
    const char* bytes;
    Key key;
};

// A modifier as a terminal sends it: xterm's parameter (2 to 8), or rxvt's
// final byte after a number ($ ^ @).
struct ModifierForm {
    int code;
    uint8_t mods;
};

std::span<const NumberForm> NumberForms();
// CSI and SS3 letters (with xterm's modifier parameter): the cursor keys,
// the keypad's centre and F1 to F4.
std::span<const FinalForm> LetterForms();
// CSI letters of their own: Shift+Tab (never modified) and the keypad's centre.
std::span<const FinalForm> CsiLetterForms();
// rxvt's modified arrows: lower-case finals, Shift after CSI, Ctrl after SS3.
std::span<const FinalForm> RxvtArrowForms();
// The Linux console's F1 to F5: CSI [ and a letter.
std::span<const FinalForm> LinuxFunctionForms();
// SS3 and a final: the application keypad's characters (SS3 M is its Enter).
std::span<const FinalForm> KeypadForms();
// xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4.
std::span<const ModifierForm> XtermModifiers();
// rxvt's modifier finals: $ Shift, ^ Ctrl, @ Ctrl+Shift.
std::span<const ModifierForm> RxvtModifiers();

// What st sends outside keypad-transmit mode for keys its entry names
// otherwise: a terminal whose mode a command has switched off still types them.
std::span<const StringForm> StOutsideKeypadForms();

// The key of `number` or `final` in a table of forms; none when it has none.
std::optional<Key> KeyOfNumber(int number);
std::optional<Key> KeyOfFinal(std::span<const FinalForm> forms, char final);
// The modifiers of `code` in a table of modifiers; none when it has none.
std::optional<uint8_t> ModsOfCode(std::span<const ModifierForm> forms, int code);

// `key` with `mods` added to its own.
constexpr Key WithMods(Key key, uint8_t mods)
{
    key.mods = static_cast<uint8_t>(key.mods | mods);
    return key;
}

}  // namespace talvorin
