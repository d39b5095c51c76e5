// Decoding the bytes of the keyboard into keys, from the terminfo entry and the common sequences.
#include "platform/keys.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/charset.h"

namespace talvorin {

namespace {

// DEL, which terminals commonly send for the Backspace key, becomes character 8 in DecodeByte and
// BuiltInKey, so callers see one code for Backspace.
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kDel = 0x7F;
constexpr uint8_t kBackspace = 8;

// Longer than any key sequence; anything longer is swallowed without a look.
constexpr size_t kLongestSequence = 32;

// xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4 (2 to 8).
std::optional<uint8_t> ModsOfParameter(int parameter)
{
    // A parameter that was left out arrives as 0 and counts like 1, no modifier. For 6 the bits
    // are 5, which gives Shift and Ctrl. Above 8 the result is none, and the callers then drop the
    // whole sequence instead of reporting the key with a modifier missing.
    if (parameter <= 1) return kModNone;
    if (parameter > 8) return std::nullopt;
    const int bits = parameter - 1;
    uint8_t mods = kModNone;
    if (bits & 1) mods |= kModShift;
    if (bits & 2) mods |= kModAlt;
    if (bits & 4) mods |= kModCtrl;
    return mods;
}

// ---- terminfo ----

struct CapKey {
    const char* name;
    Key key;
};

// Order matters where two caps name the same bytes: TerminfoKeySequences keeps the earlier one,
// and these go in before the function keys and kModifiedCaps. kbs takes effect only when it is an
// escape sequence, because AddSequence leaves out single bytes.
constexpr std::array kPlainCaps = {
    CapKey{"kcuu1", Key::Named(KeyName::Up)},
    CapKey{"kcud1", Key::Named(KeyName::Down)},
    CapKey{"kcub1", Key::Named(KeyName::Left)},
    CapKey{"kcuf1", Key::Named(KeyName::Right)},
    CapKey{"khome", Key::Named(KeyName::Home)},
    CapKey{"kend", Key::Named(KeyName::End)},
    CapKey{"kpp", Key::Named(KeyName::PageUp)},
    CapKey{"knp", Key::Named(KeyName::PageDown)},
    CapKey{"kich1", Key::Named(KeyName::Insert)},
    CapKey{"kdch1", Key::Named(KeyName::Delete)},
    CapKey{"kcbt", Key::Named(KeyName::BackTab)},
    CapKey{"kb2", Key::Named(KeyName::KeypadCentre)},
    CapKey{"kbeg", Key::Named(KeyName::KeypadCentre)},
    CapKey{"kent", Key::Character(13)},
    CapKey{"kbs", Key::Character(kBackspace)},
    // Shifted forms, standard and extended names.
    CapKey{"kLFT", Key::Named(KeyName::Left, kModShift)},
    CapKey{"kRIT", Key::Named(KeyName::Right, kModShift)},
    CapKey{"kHOM", Key::Named(KeyName::Home, kModShift)},
    CapKey{"kEND", Key::Named(KeyName::End, kModShift)},
    CapKey{"kIC", Key::Named(KeyName::Insert, kModShift)},
    CapKey{"kDC", Key::Named(KeyName::Delete, kModShift)},
    CapKey{"kPRV", Key::Named(KeyName::PageUp, kModShift)},
    CapKey{"kNXT", Key::Named(KeyName::PageDown, kModShift)},
    CapKey{"kri", Key::Named(KeyName::Up, kModShift)},
    CapKey{"kind", Key::Named(KeyName::Down, kModShift)},
    CapKey{"kUP", Key::Named(KeyName::Up, kModShift)},
    CapKey{"kDN", Key::Named(KeyName::Down, kModShift)},
};

// Extended names that take xterm's modifier number as a suffix (kLFT5 is Ctrl+Left).
struct ModifiedCap {
    const char* stem;
    KeyName name;
};

constexpr std::array kModifiedCaps = {
    ModifiedCap{"kLFT", KeyName::Left},    ModifiedCap{"kRIT", KeyName::Right},
    ModifiedCap{"kUP", KeyName::Up},       ModifiedCap{"kDN", KeyName::Down},
    ModifiedCap{"kHOM", KeyName::Home},    ModifiedCap{"kEND", KeyName::End},
    ModifiedCap{"kIC", KeyName::Insert},   ModifiedCap{"kDC", KeyName::Delete},
    ModifiedCap{"kPRV", KeyName::PageUp},  ModifiedCap{"kNXT", KeyName::PageDown},
};

// The length test comes first so that bytes[0] is read only when it exists. The upper limit is the
// one Append keeps to: a longer entry could never equal a collected sequence.
void AddSequence(std::vector<KeySequence>& table, std::string bytes, Key key)
{
    // Only escape sequences go into the table; single bytes decode by themselves.
    if (bytes.size() < 2 || bytes.size() > kLongestSequence || static_cast<uint8_t>(bytes[0]) != kEsc) return;
    table.push_back(KeySequence{std::move(bytes), key});
}

// Both the sort in TerminfoKeySequences and the search in FindSequence use this order. They must
// agree, or the binary search misses entries.
bool BytesLess(const KeySequence& a, const KeySequence& b) { return a.bytes < b.bytes; }

const KeySequence* FindSequence(const std::vector<KeySequence>& table, const std::string& bytes)
{
    // Needs a table sorted by BytesLess. The pointer returned points into the table, so it lasts
    // only while the table is unchanged.
    const auto it = std::lower_bound(table.begin(), table.end(), KeySequence{bytes, Key{}}, BytesLess);
    if (it == table.end() || it->bytes != bytes) return nullptr;
    return &*it;
}

// ---- built-in forms ----

// Up to two numeric parameters of a CSI or SS3 sequence; 0 where left out.
struct Parameters {
    // The count tells an empty body (0) from a parameter given as 0; CsiKey and Ss3Key choose
    // their form by it.
    int count = 0;
    int value[2] = {0, 0};
};

// "1;5" gives count 2 with values 1 and 5, ";5" gives count 2 with 0 and 5, and an empty body
// gives count 0. A third parameter makes the body unknown.
std::optional<Parameters> ParseParameters(std::string_view body)
{
    Parameters p;
    if (body.empty()) return p;
    p.count = 1;
    for (const char c : body) {
        if (c == ';') {
            if (p.count == 2) return std::nullopt;
            ++p.count;
        } else if (c >= '0' && c <= '9') {
            int& v = p.value[p.count - 1];
            v = v * 10 + (c - '0');
            // Tested after each digit, so v never passes 99999 (9999 * 10 + 9) and a long run of
            // digits cannot overflow the int.
            if (v > 9999) return std::nullopt;
        } else {
            return std::nullopt;  // private markers, sub-parameters, intermediates
        }
    }
    return p;
}

std::optional<KeyName> CursorKeyOfFinal(char final)
{
    switch (final) {
    case 'A': return KeyName::Up;
    case 'B': return KeyName::Down;
    case 'C': return KeyName::Right;
    case 'D': return KeyName::Left;
    case 'H': return KeyName::Home;
    case 'F': return KeyName::End;
    case 'E': return KeyName::KeypadCentre;
    default: return std::nullopt;
    }
}

// A cursor key or F1 to F4 by its final byte, with modifiers.
std::optional<Key> LetterKey(char final, uint8_t mods)
{
    if (final >= 'P' && final <= 'S') return Key::FunctionKey(static_cast<uint8_t>(final - 'P' + 1), mods);
    if (const auto name = CursorKeyOfFinal(final)) return Key::Named(*name, mods);
    return std::nullopt;
}

// CSI n ~ : the editing keys and F1 to F12 by number.
std::optional<Key> TildeKey(int number, uint8_t mods)
{
    switch (number) {
    case 1: case 7: return Key::Named(KeyName::Home, mods);
    case 2: return Key::Named(KeyName::Insert, mods);
    case 3: return Key::Named(KeyName::Delete, mods);
    case 4: case 8: return Key::Named(KeyName::End, mods);
    case 5: return Key::Named(KeyName::PageUp, mods);
    case 6: return Key::Named(KeyName::PageDown, mods);
    default: break;
    }
    // The numbers have gaps at 16 and 22, hence three ranges with different offsets: 15 is F5, 17
    // is F6, 21 is F10, 23 is F11 and 24 is F12.
    if (number >= 11 && number <= 15) return Key::FunctionKey(static_cast<uint8_t>(number - 10), mods);
    if (number >= 17 && number <= 21) return Key::FunctionKey(static_cast<uint8_t>(number - 11), mods);
    if (number == 23 || number == 24) return Key::FunctionKey(static_cast<uint8_t>(number - 12), mods);
    return std::nullopt;
}

std::optional<Key> CsiKey(std::string_view body, char final)
{
    const auto p = ParseParameters(body);
    if (!p) return std::nullopt;
    // Only a second parameter is a modifier here; a single one is the key number. ESC [ 3;5~ is
    // Ctrl+Delete: 5 gives Ctrl and TildeKey turns 3 into Delete. ESC [ 5~ is plain PageUp.
    const auto mods = ModsOfParameter(p->count == 2 ? p->value[1] : 0);
    if (!mods) return std::nullopt;
    if (final == '~') {
        if (p->count == 0) return std::nullopt;
        return TildeKey(p->value[0], *mods);
    }
    // Letter forms take no first parameter other than 1.
    if (p->value[0] > 1) return std::nullopt;
    // BackTab already means Tab with Shift, so a modifier parameter is checked above but not
    // passed on.
    if (final == 'Z') return Key::Named(KeyName::BackTab);
    if (final == 'G') return Key::Named(KeyName::KeypadCentre, *mods);
    return LetterKey(final, *mods);
}

// The application keypad's characters (SS3 M is its Enter).
std::optional<uint8_t> KeypadCharacter(char final)
{
    if (final == 'M') return 13;
    if (final == 'X') return '=';
    if (final >= 'j' && final <= 'y') {
        // The string follows the order of the final bytes from 'j': 'j' is '*', 'p' (6 further on)
        // is '0' and 'y' (15 further on) is '9'. The range test above keeps the index within these
        // 16 characters.
        static constexpr char kChars[] = "*+,-./0123456789";
        return static_cast<uint8_t>(kChars[final - 'j']);
    }
    return std::nullopt;
}

std::optional<Key> Ss3Key(std::string_view body, char final)
{
    const auto p = ParseParameters(body);
    if (!p) return std::nullopt;
    // Keypad characters carry no modifiers, so they are tried only when no parameter came. None of
    // their final bytes is one that LetterKey knows, so cursor and function keys still get
    // through.
    if (p->count == 0) {
        if (const auto c = KeypadCharacter(final)) return Key::Character(*c);
    }
    // SS3 m X (older xterms) and SS3 1;m X carry the modifier too.
    int parameter = 0;
    // Unlike in CsiKey, a single parameter is the modifier: ESC O 5 A and ESC O 1;5 A are both
    // Ctrl+Up.
    if (p->count == 1) parameter = p->value[0];
    if (p->count == 2) {
        if (p->value[0] > 1) return std::nullopt;
        parameter = p->value[1];
    }
    const auto mods = ModsOfParameter(parameter);
    if (!mods) return std::nullopt;
    return LetterKey(final, *mods);
}

// The key of a finished escape sequence by the built-in forms; none when unknown.
std::optional<Key> BuiltInKey(const std::string& sequence)
{
    // Needs at least two bytes. FinishSequence is reached only after ESC and one or more appended
    // bytes, so this holds.
    const uint8_t second = static_cast<uint8_t>(sequence[1]);
    const char final = sequence.back();
    // For ESC [ 1;5 A, six bytes, this is the three bytes "1;5". For a two-byte sequence the count
    // wraps round to a huge value, which substr cuts to what is there: nothing, as position 2 is
    // the end.
    const std::string_view middle = std::string_view(sequence).substr(2, sequence.size() - 3);
    if (second == '[') {
        // Must come before CsiKey, which would take the second '[' for a bad parameter. ESC [ [ A
        // is F1 and ESC [ [ E is F5.
        if (sequence.size() == 4 && sequence[2] == '[') {
            if (final >= 'A' && final <= 'E') return Key::FunctionKey(static_cast<uint8_t>(final - 'A' + 1));
            return std::nullopt;
        }
        return CsiKey(middle, final);
    }
    if (second == 'O') return Ss3Key(middle, final);
    // ESC with any other ASCII byte is Alt with that key.
    if (second == kDel || second == kBackspace) return Key::AltChar(kBackspace);
    return Key::AltChar(second);
}

// ---- the state machine ----

void Reset(KeyDecoder& d)
{
    // The terminfo table stays, so the decoder is ready for the next key. The UTF-8 range needs no
    // reset, as StartUtf8 sets it before a character is collected.
    d.state = KeyDecodeState::Ground;
    d.sequence.clear();
    d.sequence_too_long = false;
    d.utf8_left = 0;
    d.utf8_value = 0;
}

void Append(KeyDecoder& d, uint8_t byte)
{
    // The state is left alone, so the bytes past the limit are still consumed up to the final byte
    // and do not turn up as typed characters.
    if (d.sequence.size() >= kLongestSequence) {
        d.sequence_too_long = true;
        return;
    }
    d.sequence.push_back(static_cast<char>(byte));
}

void FinishSequence(KeyDecoder& d, std::vector<Key>& keys)
{
    if (!d.sequence_too_long) {
        // The terminal's own entry wins over the built-in forms. A sequence neither knows yields
        // no key at all, not even a refused one.
        if (const KeySequence* known = FindSequence(d.terminfo, d.sequence)) {
            keys.push_back(known->key);
        } else if (const auto key = BuiltInKey(d.sequence)) {
            keys.push_back(*key);
        }
    }
    Reset(d);
}

void StartUtf8(KeyDecoder& d, uint8_t byte, std::vector<Key>& keys)
{
    d.utf8_low = 0x80;
    d.utf8_high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms; they are refused
    // below, like 0xF5 and up.
    if (byte >= 0xC2 && byte <= 0xDF) {
        d.utf8_left = 1;
        d.utf8_value = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        d.utf8_left = 2;
        d.utf8_value = byte & 0x0F;
        if (byte == 0xE0) d.utf8_low = 0xA0;   // no overlong forms
        if (byte == 0xED) d.utf8_high = 0x9F;  // no surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        d.utf8_left = 3;
        d.utf8_value = byte & 0x07;
        if (byte == 0xF0) d.utf8_low = 0x90;
        if (byte == 0xF4) d.utf8_high = 0x8F;  // nothing past U+10FFFF
    } else {
        // The state stays Ground, so the next byte is decoded on its own.
        keys.push_back(Key::Of(KeyKind::Refused));  // stray continuation or bad lead byte
        return;
    }
    d.state = KeyDecodeState::Utf8;
}

// The calls back into this function all follow a Reset, so they run in Ground, which never calls
// again; the recursion is one level deep at most.
void DecodeByte(KeyDecoder& d, uint8_t byte, std::vector<Key>& keys)
{
    switch (d.state) {
    case KeyDecodeState::Ground:
        if (byte == kEsc) {
            d.state = KeyDecodeState::Escape;
            d.sequence.assign(1, static_cast<char>(kEsc));
        } else if (byte < 0x80) {
            keys.push_back(Key::Character(byte == kDel ? kBackspace : byte));
        } else {
            StartUtf8(d, byte, keys);
        }
        return;

    case KeyDecodeState::Escape:
        // State and sequence stay as they are, now standing for the second ESC. ESC ESC [ A
        // therefore gives Esc and then Up.
        if (byte == kEsc) {
            // Esc pressed twice: the first one is a key of its own.
            keys.push_back(Key::Character(kEsc));
        } else if (byte == '[') {
            Append(d, byte);
            d.state = KeyDecodeState::Csi;
        } else if (byte == 'O') {
            Append(d, byte);
            d.state = KeyDecodeState::Ss3;
        } else if (byte < 0x80) {
            Append(d, byte);
            FinishSequence(d, keys);
        } else {
            // Esc, then a character outside ASCII.
            keys.push_back(Key::Character(kEsc));
            Reset(d);
            DecodeByte(d, byte, keys);
        }
        return;

    case KeyDecodeState::Csi:
        // Only a '[' straight after ESC [ starts the Linux form. Later in a sequence it falls
        // through and counts as a final byte.
        if (byte == '[' && d.sequence.size() == 2) {
            Append(d, byte);
            d.state = KeyDecodeState::LinuxFunction;
            return;
        }
        [[fallthrough]];
    case KeyDecodeState::Ss3:
        if (byte >= 0x20 && byte <= 0x3F) {
            Append(d, byte);  // parameters and intermediates
        } else if (byte >= 0x40 && byte <= 0x7E) {
            Append(d, byte);
            FinishSequence(d, keys);
        } else {
            // Broken off by a control or a non-ASCII byte: drop what came, keep the byte.
            Reset(d);
            DecodeByte(d, byte, keys);
        }
        return;

    case KeyDecodeState::LinuxFunction:
        // Exactly one more byte ends this form; there are no parameters.
        if (byte >= 0x40 && byte <= 0x7E) {
            Append(d, byte);
            FinishSequence(d, keys);
        } else {
            Reset(d);
            DecodeByte(d, byte, keys);
        }
        return;

    case KeyDecodeState::Utf8:
        if (byte >= d.utf8_low && byte <= d.utf8_high) {
            // Each continuation byte adds six bits: 0xC3 0xA9 starts with 3, and 3 * 64 + 0x29 is
            // 0xE9. The narrowed range holds for the first continuation byte only, so the full one
            // is put back next.
            d.utf8_value = (d.utf8_value << 6) | (byte & 0x3F);
            d.utf8_low = 0x80;
            d.utf8_high = 0xBF;
            if (--d.utf8_left == 0) {
                const int code = PcCodeOf(d.utf8_value);
                // A well-formed character for which PcCodeOf gives a negative number is one
                // refused key, just like a malformed one.
                keys.push_back(code < 0 ? Key::Of(KeyKind::Refused) : Key::Character(static_cast<uint8_t>(code)));
                Reset(d);
            }
        } else {
            // A character cut short: refused once, and the byte starts afresh.
            keys.push_back(Key::Of(KeyKind::Refused));
            Reset(d);
            DecodeByte(d, byte, keys);
        }
        return;
    }
}

}  // namespace

std::vector<KeySequence> TerminfoKeySequences(const Terminfo& entry)
{
    std::vector<KeySequence> table;
    const auto cap = [&](const std::string& name) { return std::string(TerminfoString(entry, name)); };
    for (const CapKey& key_cap : kPlainCaps) AddSequence(table, cap(key_cap.name), key_cap.key);
    for (int f = 1; f <= 12; ++f) {
        AddSequence(table, cap("kf" + std::to_string(f)), Key::FunctionKey(static_cast<uint8_t>(f)));
    }
    for (const ModifiedCap& modified : kModifiedCaps) {
        // Starts at 3 because 2, plain Shift, has the names without a suffix in kPlainCaps.
        // ModsOfParameter has a value for all of 3 to 8, so it can be dereferenced unchecked.
        for (int parameter = 3; parameter <= 8; ++parameter) {
            AddSequence(table, cap(modified.stem + std::to_string(parameter)),
                        Key::Named(modified.name, *ModsOfParameter(parameter)));
        }
    }

    // The first cap that names a sequence keeps it.
    std::stable_sort(table.begin(), table.end(), BytesLess);
    // unique keeps the first of equal neighbours, which is the first one added only because the
    // sort before it is stable.
    table.erase(std::unique(table.begin(), table.end(),
                            [](const KeySequence& a, const KeySequence& b) { return a.bytes == b.bytes; }),
                table.end());
    return table;
}

std::vector<KeySequence> TerminfoKeySequences(const char* term)
{
    return TerminfoKeySequences(LoadTerminfo(term != nullptr ? term : ""));
}

KeyDecoder MakeKeyDecoder(const Terminfo& entry)
{
    KeyDecoder decoder;
    decoder.terminfo = TerminfoKeySequences(entry);
    return decoder;
}

KeyDecoder MakeKeyDecoder(const char* term) { return MakeKeyDecoder(LoadTerminfo(term != nullptr ? term : "")); }

void FeedKeyBytes(KeyDecoder& decoder, std::string_view bytes, std::vector<Key>& keys)
{
    // The state lives in the decoder, so a sequence or character split over two calls carries on
    // where it stopped.
    for (const char c : bytes) DecodeByte(decoder, static_cast<uint8_t>(c), keys);
}

void FlushKeyBytes(KeyDecoder& decoder, std::vector<Key>& keys)
{
    switch (decoder.state) {
    case KeyDecodeState::Ground:
        break;
    case KeyDecodeState::Escape:
        keys.push_back(Key::Character(kEsc));
        break;
    case KeyDecodeState::Csi:
    case KeyDecodeState::Ss3:
        // Alt+[ and Alt+O look like the start of a sequence until time tells.
        if (decoder.sequence.size() == 2) keys.push_back(Key::AltChar(static_cast<uint8_t>(decoder.sequence[1])));
        break;
    case KeyDecodeState::LinuxFunction:
        break;
    case KeyDecodeState::Utf8:
        // One refused key, however many bytes of the character had come.
        keys.push_back(Key::Of(KeyKind::Refused));
        break;
    }
    Reset(decoder);
}

bool KeyBytesPending(const KeyDecoder& decoder) { return decoder.state != KeyDecodeState::Ground; }

// Unlike FlushKeyBytes this yields no key for the bytes held; keys already appended to the
// caller's vector are not touched.
void DropKeyBytes(KeyDecoder& decoder) { Reset(decoder); }

}  // namespace talvorin
