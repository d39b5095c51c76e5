// One key as the answer editor sees it: a character code of the screen's
// character set, or a key without one (cursor, function and Alt keys), or one
// of the two events that end an answer from outside (break, end of input).
#pragma once

#include <cstdint>

namespace talvorin {

enum class KeyKind : uint8_t {
    Char,        // `code` holds 0..255 in the screen's character set
    Named,       // `name` (+ `function`, `mods`) says which key
    Refused,     // input with no code in the character set: beep, nothing placed
    Break,       // Ctrl+Break (the interrupt signal)
    EndOfInput,  // the key source has ended (pipe at end of file, terminal gone)
};

enum class KeyName : uint8_t {
    None,      // a character key, or an event: nothing but `kind` and `code` count
    Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete,
    KeypadCentre,
    BackTab,   // Shift+Tab
    Function,  // F1..F12, number in `function`
    Alt,       // Alt with a character key; the character (ASCII) in `code`
};

enum KeyMod : uint8_t { kModNone = 0, kModShift = 1, kModCtrl = 2, kModAlt = 4 };

struct Key {
    KeyKind kind = KeyKind::Char;
    uint8_t code = 0;
    KeyName name = KeyName::None;
    uint8_t function = 0;
    uint8_t mods = kModNone;

    static constexpr Key Character(uint8_t c) { return Key{KeyKind::Char, c, KeyName::None, 0, kModNone}; }
    static constexpr Key Named(KeyName n, uint8_t m = kModNone) { return Key{KeyKind::Named, 0, n, 0, m}; }
    static constexpr Key FunctionKey(uint8_t f, uint8_t m = kModNone) { return Key{KeyKind::Named, 0, KeyName::Function, f, m}; }
    static constexpr Key AltChar(uint8_t c) { return Key{KeyKind::Named, c, KeyName::Alt, 0, kModAlt}; }
    static constexpr Key Of(KeyKind k) { return Key{k, 0, KeyName::None, 0, kModNone}; }

    friend bool operator==(const Key&, const Key&) = default;
};

}  // namespace talvorin
