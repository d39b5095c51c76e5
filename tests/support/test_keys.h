// Keys in tests: short names to write them in tables, and the way test
// failures print them.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "console/key.h"

namespace talvorin {

// Found by gtest through the argument's namespace.
void PrintTo(const Key& key, std::ostream* out);

namespace test_keys {

using Keys = std::vector<Key>;

inline constexpr uint8_t kShift = kModShift;
inline constexpr uint8_t kCtrl = kModCtrl;
inline constexpr uint8_t kAlt = kModAlt;

inline Key Ch(uint8_t c) { return Key::Character(c); }
inline Key Named(KeyName n, uint8_t m = kModNone) { return Key::Named(n, m); }
inline Key F(uint8_t f, uint8_t m = kModNone) { return Key::FunctionKey(f, m); }
inline Key Alt(uint8_t c) { return Key::AltChar(c); }
inline const Key kRefused = Key::Of(KeyKind::Refused);

// The keys of the form by name.
inline constexpr Key kEnter = Key::Character(13);
inline constexpr Key kBackspace = Key::Character(8);
inline constexpr Key kTab = Key::Character(9);
inline constexpr Key kEsc = Key::Character(27);
inline constexpr Key kLeft = Key::Named(KeyName::Left);
inline constexpr Key kRight = Key::Named(KeyName::Right);
inline constexpr Key kHome = Key::Named(KeyName::Home);
inline constexpr Key kEnd = Key::Named(KeyName::End);
inline constexpr Key kIns = Key::Named(KeyName::Insert);
inline constexpr Key kDel = Key::Named(KeyName::Delete);
inline constexpr Key kCtrlLeft = Key::Named(KeyName::Left, kModCtrl);
inline constexpr Key kCtrlRight = Key::Named(KeyName::Right, kModCtrl);
inline constexpr Key kCtrlEnd = Key::Named(KeyName::End, kModCtrl);
// Ctrl with a letter: its control character (Ctrl('C') is 3).
inline constexpr Key Ctrl(char letter) { return Key::Character(static_cast<uint8_t>(letter - 'A' + 1)); }
// What the keyboard gives besides keys: the break (Ctrl+C), and no more input.
inline constexpr Key kBreakKey = Key::Of(KeyKind::Break);
inline constexpr Key kEndOfInput = Key::Of(KeyKind::EndOfInput);

}  // namespace test_keys
}  // namespace talvorin
