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

}  // namespace test_keys
}  // namespace talvorin
