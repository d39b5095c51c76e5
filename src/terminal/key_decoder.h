// Turns the bytes a terminal sends for the keyboard into Keys: the key strings
// of the terminal's terminfo entry first, then the usual xterm, rxvt and Linux
// console escape forms, Esc as the Alt prefix, and UTF-8 characters onto the
// codes of the PC character set. The terminal's answers to the program's own
// queries (cursor position, cursor style, device attributes) are taken out of
// the stream, and so are the terminal's other reports and control strings
// (DCS … ST, CSI reports no key sends), whenever they come: they are neither
// keys nor presses.
//
// The decoder is a pure state machine: bytes go in with the time they came,
// keys come out in the order typed. A lone Esc is told from the start of a
// sequence only by time: an unfinished sequence that no byte has followed for
// kLoneEscTimeoutNs (kAnswerTimeoutNs where it may be an awaited answer) ends
// as what it is so far.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/charset.h"
#include "console/key.h"
#include "terminal/terminfo.h"

namespace talvorin {

// How long an unfinished escape sequence waits for its next byte.
constexpr int64_t kLoneEscTimeoutNs = 40'000'000;
// How long it waits while it may be the answer to a query of the program's
// own that is still open: an answer cut by a slow link is not typed keys.
constexpr int64_t kAnswerTimeoutNs = 500'000'000;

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

// The key strings of one terminal as a trie, built once: node 0 is the empty
// prefix; each node knows the bytes that lead on and whether it ends a key.
struct KeyTrieNode {
    std::vector<std::pair<uint8_t, uint32_t>> next;  // byte and node, sorted by byte
    bool ends_key = false;
    Key key;
};

struct KeyTrie {
    std::vector<KeyTrieNode> nodes{1};
};

KeyTrie BuildKeyTrie(const std::vector<KeySequence>& sequences);

// An answer of the terminal to a query of the program's own. Queries are
// answered in the order asked; `query` counts them from 0.
struct TerminalReply {
    enum class Kind : uint8_t { Position, CursorStyle, Attributes };
    Kind kind = Kind::Attributes;
    int query = 0;
    int row = 0;  // a position report's (from 1)
    int column = 0;
    int report = 0;  // a position report's place among those its query asked for (from 0)
    int style = -1;  // a cursor style answer's DECSCUSR number; -1: the terminal does not know the request

    friend bool operator==(const TerminalReply&, const TerminalReply&) = default;
};

// What one query asks, in the order the terminal answers: the cursor position
// `positions` times, the cursor style (DECRQSS) where `cursor_style` is set,
// and last the device attributes, which every terminal answers.
struct TerminalQuery {
    int positions = 1;
    bool cursor_style = false;
};

// A query sent whose attributes answer has not come yet, and the answers
// before it that have not come either.
struct OpenQuery {
    int number = 0;
    int positions_asked = 0;
    int positions_left = 0;
    bool style_left = false;
};

struct KeyDecoder {
    std::shared_ptr<const KeyTrie> trie;  // the terminal's key strings (none: the built-in forms only)
    std::string sequence;                 // the escape sequence so far, ESC included
    int64_t trie_node = -1;               // where `sequence` stands in the trie; -1 off it
    bool overlong = false;                // longer than any key: the rest is passed over unseen
    bool control_string = false;          // `sequence` may be a control string of the terminal's (ESC P ... ESC \)
    int64_t last_byte_ns = 0;             // when the last byte of `sequence` came
    Utf8Reader utf8;
    // Queries sent and those still open: while an answer can come, a sequence
    // of its shape (ESC [ row ; column R for the position) is that answer, not a key.
    int queries_sent = 0;
    std::deque<OpenQuery> open_queries;
    std::vector<TerminalReply> replies;  // answers taken out of the stream, for the caller
    int unknown_sequences = 0;           // sequences passed over as no key (they were typed all the same)
};

// A decoder for the terminal of `entry` (unknown: the built-in forms only).
KeyDecoder MakeKeyDecoder(const Terminfo& entry);
// A decoder for the terminal `term` (null or empty: the built-in forms only).
KeyDecoder MakeKeyDecoder(const char* term);
KeyDecoder MakeKeyDecoder(const std::vector<KeySequence>& sequences);

// Decodes `bytes` that came at `now_ns`, appending finished keys to `keys`. A
// sequence left unfinished longer than the timeout before them ends first.
void FeedKeyBytes(KeyDecoder& decoder, std::string_view bytes, int64_t now_ns, std::vector<Key>& keys);
// The same for bytes that come together with the ones before them.
void FeedKeyBytes(KeyDecoder& decoder, std::string_view bytes, std::vector<Key>& keys);

// When an unfinished sequence ends if no byte comes (-1: nothing unfinished).
int64_t KeyBytesDeadline(const KeyDecoder& decoder);

// No byte has come up to `now_ns`: an unfinished sequence past its deadline
// ends as what it is so far (see FlushKeyBytes).
void ExpireKeyBytes(KeyDecoder& decoder, int64_t now_ns, std::vector<Key>& keys);

// Ends an unfinished sequence now: a lone ESC becomes the Esc key, ESC [ and
// ESC O the Alt keys, a key string whose longer forms did not come its key, a
// cut-off character one refused key, and any other unfinished sequence is dropped.
void FlushKeyBytes(KeyDecoder& decoder, std::vector<Key>& keys);

// Whether bytes are held that wait for more (then an expiry is due in time).
bool KeyBytesPending(const KeyDecoder& decoder);

// Forgets any unfinished sequence (the keys waiting are being discarded).
void DropKeyBytes(KeyDecoder& decoder);

// The program has sent `query` (by default: the cursor position, then the
// device attributes); returns the number of this query for the replies to it.
int NoteQuerySent(KeyDecoder& decoder, const TerminalQuery& query = TerminalQuery{});

}  // namespace talvorin
