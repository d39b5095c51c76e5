// Turns the bytes a terminal sends for the keyboard into Keys: the escape
// sequences of cursor, editing and function keys (from the terminal's terminfo
// entry and the usual xterm and Linux console forms), Esc as the Alt prefix,
// and UTF-8 characters onto the codes of the PC character set.
//
// The decoder is a pure state machine: bytes go in as they are read, keys come
// out in the order typed. A lone Esc is told from the start of a sequence only
// by time, so the reader calls FlushKeyBytes once no byte has come for a short
// while and KeyBytesPending says a sequence is unfinished.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key.h"
#include "platform/terminfo.h"

namespace talvorin {

// One escape sequence of the terminal and the key it stands for.
struct KeySequence {
    std::string bytes;
    Key key;
};

// The key sequences a terminfo entry names (cursor, editing, function keys
// and their modified forms), sorted by bytes. Empty when the entry is unknown.
std::vector<KeySequence> TerminfoKeySequences(const Terminfo& entry);
// The same for the entry of `term`, read for this call alone.
std::vector<KeySequence> TerminfoKeySequences(const char* term);

enum class KeyDecodeState : uint8_t {
    Ground,      // between keys
    Escape,      // ESC seen
    Csi,         // ESC [ and parameters
    LinuxFunction,  // ESC [ [ (Linux console F1 to F5)
    Ss3,         // ESC O and parameters
    Utf8,        // inside a multi-byte character
};

struct KeyDecoder {
    std::vector<KeySequence> terminfo;  // sorted by bytes; looked up first
    KeyDecodeState state = KeyDecodeState::Ground;
    std::string sequence;               // the escape sequence so far, ESC included
    bool sequence_too_long = false;     // no key is that long: swallow it whole
    char32_t utf8_value = 0;
    int utf8_left = 0;                  // continuation bytes still to come
    uint8_t utf8_low = 0x80;            // range allowed for the next one
    uint8_t utf8_high = 0xBF;
};

// A decoder for the terminal of `entry` (unknown: the built-in forms only).
KeyDecoder MakeKeyDecoder(const Terminfo& entry);
// A decoder for the terminal `term` (null or empty: the built-in forms only).
KeyDecoder MakeKeyDecoder(const char* term);

// Decodes `bytes`, appending finished keys to `keys`.
void FeedKeyBytes(KeyDecoder& decoder, std::string_view bytes, std::vector<Key>& keys);

// The short Esc timeout has passed with no byte: a lone ESC becomes the Esc
// key, ESC [ and ESC O the Alt keys, a cut-off character one refused key, and
// any other unfinished sequence is dropped.
void FlushKeyBytes(KeyDecoder& decoder, std::vector<Key>& keys);

// Whether bytes are held that wait for more (then a flush is due in time).
bool KeyBytesPending(const KeyDecoder& decoder);

// Forgets any unfinished sequence (the keys waiting are being discarded).
void DropKeyBytes(KeyDecoder& decoder);

}  // namespace talvorin
