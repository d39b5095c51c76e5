// The key decoder: the terminal's key strings walked as a trie, the escape
// grammar where none of them matches, terminal replies taken out, UTF-8 onto
// the PC character set.
#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>

#include "terminal/key_forms.h"

namespace talvorin {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kDel = 0x7F;
constexpr uint8_t kBackspace = 8;

// Longer than any key sequence; anything longer is passed over without a look.
constexpr size_t kLongestSequence = 32;
// Longer than any control string the terminal answers with.
constexpr size_t kLongestControlString = 256;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// xterm's modifier parameter (none or 1: no modifier).
std::optional<uint8_t> ModsOfParameter(int parameter)
{
    if (parameter <= 1) return kModNone;
    return ModsOfCode(XtermModifiers(), parameter);
}

// ---- built-in forms ----

// Up to two numeric parameters of a CSI or SS3 sequence; 0 where left out.
struct Parameters {
    int count = 0;
    int value[2] = {0, 0};
};

std::optional<Parameters> ParseParameters(std::string_view body)
{
    Parameters p;
    if (body.empty()) return p;
    p.count = 1;
    for (const char c : body) {
        if (c == ';') {
            if (p.count == 2) return std::nullopt;
            ++p.count;
        } else if (IsDigit(c)) {
            int& v = p.value[p.count - 1];
            v = v * 10 + (c - '0');
            if (v > 9999) return std::nullopt;
        } else {
            return std::nullopt;  // private markers, sub-parameters, intermediates
        }
    }
    return p;
}

// `key` with `mods` added, where there is a key.
std::optional<Key> Modified(std::optional<Key> key, uint8_t mods)
{
    if (!key) return std::nullopt;
    return WithMods(*key, mods);
}

// A cursor key or F1 to F4 by its final byte, with modifiers.
std::optional<Key> LetterKey(char final, uint8_t mods) { return Modified(KeyOfFinal(LetterForms(), final), mods); }

std::optional<Key> CsiKey(std::string_view body, char final)
{
    const auto p = ParseParameters(body);
    if (!p) return std::nullopt;
    if (const auto suffix = ModsOfCode(RxvtModifiers(), final)) {
        if (p->count != 1) return std::nullopt;
        return Modified(KeyOfNumber(p->value[0]), *suffix);
    }
    const auto mods = ModsOfParameter(p->count == 2 ? p->value[1] : 0);
    if (!mods) return std::nullopt;
    if (final == '~') {
        if (p->count == 0) return std::nullopt;
        return Modified(KeyOfNumber(p->value[0]), *mods);
    }
    // Letter forms take no first parameter other than 1.
    if (p->value[0] > 1) return std::nullopt;
    if (const auto own = KeyOfFinal(CsiLetterForms(), final)) {
        return own->name == KeyName::BackTab ? *own : WithMods(*own, *mods);
    }
    if (p->count == 0) {
        if (const auto arrow = KeyOfFinal(RxvtArrowForms(), final)) return WithMods(*arrow, kModShift);
    }
    return LetterKey(final, *mods);
}

std::optional<Key> Ss3Key(std::string_view body, char final)
{
    const auto p = ParseParameters(body);
    if (!p) return std::nullopt;
    if (p->count == 0) {
        if (const auto arrow = KeyOfFinal(RxvtArrowForms(), final)) return WithMods(*arrow, kModCtrl);
        if (const auto c = KeyOfFinal(KeypadForms(), final)) return c;
    }
    // SS3 m X (older xterms) and SS3 1;m X carry the modifier too.
    int parameter = 0;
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
std::optional<Key> BuiltInKey(std::string_view sequence)
{
    const uint8_t second = static_cast<uint8_t>(sequence[1]);
    const char final = sequence.back();
    const std::string_view middle = sequence.substr(2, sequence.size() - 3);
    if (second == '[') {
        if (sequence.size() == 4 && sequence[2] == '[') return KeyOfFinal(LinuxFunctionForms(), final);
        return CsiKey(middle, final);
    }
    if (second == 'O') return Ss3Key(middle, final);
    // ESC with any other ASCII byte is Alt with that key.
    if (second == kDel || second == kBackspace) return Key::AltChar(kBackspace);
    return Key::AltChar(second);
}

// How far an escape sequence goes by the grammar of the keys: ESC and one
// byte; ESC [ [ and one byte (the Linux console's F1 to F5); CSI and SS3 with
// parameter bytes up to a final byte, where rxvt's `$` counts as final too.
struct EscapeScan {
    enum class Kind : uint8_t { Unfinished, Finished, Broken };
    Kind kind = Kind::Unfinished;
    size_t length = 0;  // Finished: the sequence's length; Broken: where the byte that cannot go on stands
};

EscapeScan ScanEscape(std::string_view s)
{
    using Kind = EscapeScan::Kind;
    if (s.size() < 2) return {Kind::Unfinished, 0};
    const auto second = static_cast<uint8_t>(s[1]);
    if (second == kEsc || second >= 0x80) return {Kind::Broken, 1};
    if (second != '[' && second != 'O') return {Kind::Finished, 2};
    size_t i = 2;
    if (second == '[' && s.size() > 2 && s[2] == '[') {
        if (s.size() == 3) return {Kind::Unfinished, 0};
        const auto final = static_cast<uint8_t>(s[3]);
        if (final >= 0x40 && final <= 0x7E) return {Kind::Finished, 4};
        return {Kind::Broken, 3};
    }
    for (; i < s.size(); ++i) {
        const auto b = static_cast<uint8_t>(s[i]);
        if ((b >= 0x40 && b <= 0x7E) || (second == '[' && b == '$')) return {Kind::Finished, i + 1};
        if (b < 0x20 || b > 0x3F) return {Kind::Broken, i};
    }
    return {Kind::Unfinished, 0};
}

// ESC [ row ; column R, as a position report has it.
bool PositionReportOf(std::string_view s, int& row, int& column)
{
    if (s.size() < 6 || s[1] != '[' || s.back() != 'R') return false;
    const auto p = ParseParameters(s.substr(2, s.size() - 3));
    if (!p || p->count != 2 || s[2] == ';' || s[s.size() - 2] == ';') return false;
    row = p->value[0];
    column = p->value[1];
    return row >= 1 && column >= 1;
}

// ESC [ ? … c: the answer to Primary Device Attributes, which no key sends.
bool AttributesReplyOf(std::string_view s) { return s.size() >= 4 && s[1] == '[' && s[2] == '?' && s.back() == 'c'; }

// A CSI report of the terminal's that no key sends: a private marker (DA and
// mode reports), or a position report beyond the first row (ESC [ 1 ; m R is
// also xterm's Shift+F3 and its kin).
bool ReportOf(std::string_view s)
{
    if (s.size() < 4 || s[1] != '[') return false;
    if (s[2] == '?' || s[2] == '>' || s[2] == '=') return true;
    int row = 0;
    int column = 0;
    return PositionReportOf(s, row, column) && row > 1;
}

// Whether the unfinished `s` may still grow into ESC [ row ; column R or
// ESC [ ? … c.
bool MayBecomeCsiAnswer(std::string_view s, bool position)
{
    if (s.size() < 2 || s[1] != '[') return false;
    std::string_view rest = s.substr(2);
    if (!rest.empty() && rest[0] == '?') {
        return std::all_of(rest.begin() + 1, rest.end(), [](char c) { return IsDigit(c) || c == ';'; });
    }
    if (!position) return false;
    const size_t semicolon = rest.find(';');
    const std::string_view row = rest.substr(0, semicolon);
    if (!std::all_of(row.begin(), row.end(), IsDigit)) return false;
    if (semicolon == std::string_view::npos) return true;
    const std::string_view column = rest.substr(semicolon + 1);
    return !row.empty() && std::all_of(column.begin(), column.end(), IsDigit);
}

// How far `s` (ESC P and what came after it) goes as a control string: ESC P,
// parameter and intermediate bytes, a final byte, the string's characters,
// ESC \. The first byte that cannot go on makes it something else.
enum class AnswerScan : uint8_t { Partial, Complete, Other };

AnswerScan ScanControlString(std::string_view s)
{
    if (s.size() > kLongestControlString) return AnswerScan::Other;
    size_t i = 2;
    while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
    if (i == s.size()) return AnswerScan::Partial;
    if (s[i] < 0x40 || s[i] > 0x7E) return AnswerScan::Other;
    for (++i; i < s.size(); ++i) {
        const auto b = static_cast<uint8_t>(s[i]);
        if (b == kEsc) {
            if (i + 1 == s.size()) return AnswerScan::Partial;
            return s[i + 1] == '\\' && i + 2 == s.size() ? AnswerScan::Complete : AnswerScan::Other;
        }
        if (b < 0x08 || (b > 0x0D && b < 0x20) || b > 0x7E) return AnswerScan::Other;
    }
    return AnswerScan::Partial;
}

// Whether the whole control string `s` answers DECRQSS: ESC P, a digit, $ r,
// the setting (parameters, intermediates, a final byte), ESC \.
bool StyleAnswerOf(std::string_view s)
{
    if (s.size() < 7 || !IsDigit(s[2]) || s[3] != '$' || s[4] != 'r') return false;
    size_t i = 5;
    while (i < s.size() && (IsDigit(s[i]) || s[i] == ';')) ++i;
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
    if (i < s.size() && s[i] >= 0x40 && s[i] <= 0x7E) ++i;
    return i + 2 == s.size();
}

// The DECSCUSR number of a whole answer whose setting is "n SP q"; -1 for any
// other setting (the terminal does not know the request).
int StyleOfAnswer(std::string_view s)
{
    const std::string_view setting = s.substr(5, s.size() - 7);
    if (setting.size() < 3 || setting.substr(setting.size() - 2) != " q") return -1;
    const std::string_view number = setting.substr(0, setting.size() - 2);
    if (number.size() > 2 || !std::all_of(number.begin(), number.end(), IsDigit)) return -1;
    int style = 0;
    for (const char c : number) style = style * 10 + (c - '0');
    return style;
}

// ---- terminfo ----

struct CapKey {
    const char* name;
    Key key;
};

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
    // The arrows' own names before the scrolling ones, which an entry can
    // have the other way round.
    CapKey{"kUP", Key::Named(KeyName::Up, kModShift)},
    CapKey{"kDN", Key::Named(KeyName::Down, kModShift)},
    CapKey{"kri", Key::Named(KeyName::Up, kModShift)},
    CapKey{"kind", Key::Named(KeyName::Down, kModShift)},
    // rxvt's names for Find, Select and clear to the end of the line: the
    // keys in the places of Home and End, and Ctrl+End.
    CapKey{"kfnd", Key::Named(KeyName::Home)},
    CapKey{"kslt", Key::Named(KeyName::End)},
    CapKey{"kel", Key::Named(KeyName::End, kModCtrl)},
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

// The function keys past kf12 mean different things in different entries
// (xterm: F1 to F12 with a modifier; rxvt and the Linux console: Shift+F3 and
// on): the sequence itself says which key it is.
constexpr int kLastFunctionCap = 63;

void AddSequence(std::vector<KeySequence>& table, std::string bytes, Key key)
{
    // Only escape sequences go into the table; single bytes decode by themselves.
    if (bytes.size() < 2 || bytes.size() > kLongestSequence || static_cast<uint8_t>(bytes[0]) != kEsc) return;
    table.push_back(KeySequence{std::move(bytes), key});
}

void AddFunctionCap(std::vector<KeySequence>& table, int number, std::string bytes)
{
    if (number <= 12) {
        AddSequence(table, std::move(bytes), Key::FunctionKey(static_cast<uint8_t>(number)));
        return;
    }
    if (bytes.size() < 3 || ScanEscape(bytes).kind != EscapeScan::Kind::Finished ||
        ScanEscape(bytes).length != bytes.size())
        return;
    const auto key = BuiltInKey(bytes);
    if (key && key->name == KeyName::Function) AddSequence(table, std::move(bytes), *key);
}

bool IsSt(const std::string& term) { return term == "st" || term.rfind("st-", 0) == 0; }

bool BytesLess(const KeySequence& a, const KeySequence& b) { return a.bytes < b.bytes; }

// ---- the trie ----

int64_t TrieStep(const KeyTrie& trie, int64_t node, uint8_t byte)
{
    const auto& next = trie.nodes[static_cast<size_t>(node)].next;
    const auto it = std::lower_bound(next.begin(), next.end(), std::pair<uint8_t, uint32_t>{byte, 0},
                                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (it == next.end() || it->first != byte) return -1;
    return it->second;
}

const KeyTrieNode* TrieNode(const KeyDecoder& d)
{
    if (!d.trie || d.trie_node < 0) return nullptr;
    return &d.trie->nodes[static_cast<size_t>(d.trie_node)];
}

// ---- the state machine ----

void DecodeByte(KeyDecoder& d, uint8_t byte, int64_t now, std::vector<Key>& keys);

void ClearSequence(KeyDecoder& d)
{
    d.sequence.clear();
    d.trie_node = -1;
    d.overlong = false;
    d.control_string = false;
}

// The oldest open query still waiting for a position report, or for the cursor style.
OpenQuery* AwaitingPosition(KeyDecoder& d)
{
    const auto it = std::find_if(d.open_queries.begin(), d.open_queries.end(),
                                 [](const OpenQuery& q) { return q.positions_left > 0; });
    return it == d.open_queries.end() ? nullptr : &*it;
}

OpenQuery* AwaitingStyle(KeyDecoder& d)
{
    const auto it = std::find_if(d.open_queries.begin(), d.open_queries.end(),
                                 [](const OpenQuery& q) { return q.style_left; });
    return it == d.open_queries.end() ? nullptr : &*it;
}

// A whole sequence `s` stands for `key` (none: no key known). A report-shaped
// one is the terminal's answer while a position report is awaited; an
// attributes answer always is, and a report that no key sends is passed over
// as neither key nor press.
void FinishSequence(KeyDecoder& d, std::string_view s, std::optional<Key> key, std::vector<Key>& keys)
{
    int row = 0;
    int column = 0;
    if (OpenQuery* query = AwaitingPosition(d); query != nullptr && PositionReportOf(s, row, column)) {
        TerminalReply reply{TerminalReply::Kind::Position, query->number, row, column};
        reply.report = query->positions_asked - query->positions_left;
        --query->positions_left;
        d.replies.push_back(reply);
        return;
    }
    if (AttributesReplyOf(s)) {
        if (!d.open_queries.empty()) {
            // Answers come in order: what has not come for the oldest query is not coming.
            d.replies.push_back(TerminalReply{TerminalReply::Kind::Attributes, d.open_queries.front().number});
            d.open_queries.pop_front();
        }
        return;
    }
    if (key) {
        keys.push_back(*key);
    } else if (!ReportOf(s)) {
        ++d.unknown_sequences;
    }
}

void Refeed(KeyDecoder& d, std::string_view rest, int64_t now, std::vector<Key>& keys)
{
    for (const char c : rest) DecodeByte(d, static_cast<uint8_t>(c), now, keys);
}

// What ESC P stands for by itself: the key the terminal's strings give it, else Alt+P.
std::optional<Key> KeyOfEscP(const KeyDecoder& d)
{
    if (d.trie) {
        const int64_t esc = TrieStep(*d.trie, 0, kEsc);
        const int64_t node = esc < 0 ? -1 : TrieStep(*d.trie, esc, 'P');
        if (node >= 0 && d.trie->nodes[static_cast<size_t>(node)].ends_key)
            return d.trie->nodes[static_cast<size_t>(node)].key;
    }
    return BuiltInKey("\x1bP");
}

// Not a control string after all: ESC P is the key it stands for, and what
// came after it counts afresh.
void GiveUpControlString(KeyDecoder& d, int64_t now, std::vector<Key>& keys)
{
    const std::string s = d.sequence;
    ClearSequence(d);
    FinishSequence(d, std::string_view(s).substr(0, 2), KeyOfEscP(d), keys);
    Refeed(d, std::string_view(s).substr(2), now, keys);
}

// A whole control string: the cursor style answer while one is awaited, else
// a string of the terminal's that comes late or was never asked for, passed over.
void FinishControlString(KeyDecoder& d)
{
    const std::string s = d.sequence;
    ClearSequence(d);
    OpenQuery* query = AwaitingStyle(d);
    if (query == nullptr || !StyleAnswerOf(s)) return;
    TerminalReply reply{TerminalReply::Kind::CursorStyle, query->number};
    reply.style = StyleOfAnswer(s);
    query->style_left = false;
    d.replies.push_back(reply);
}

void ContinueControlString(KeyDecoder& d, uint8_t byte, int64_t now, std::vector<Key>& keys)
{
    d.sequence.push_back(static_cast<char>(byte));
    switch (ScanControlString(d.sequence)) {
    case AnswerScan::Partial:
        return;
    case AnswerScan::Complete:
        FinishControlString(d);
        return;
    case AnswerScan::Other:
        GiveUpControlString(d, now, keys);
        return;
    }
}

// Settles what the sequence held so far is, if it can be told yet. `at_end`:
// no more bytes are coming for it (the timeout, the end of input).
void SettleSequence(KeyDecoder& d, bool at_end, int64_t now, std::vector<Key>& keys)
{
    if (d.control_string) {
        if (at_end) GiveUpControlString(d, now, keys);
        return;
    }
    if (const KeyTrieNode* node = TrieNode(d)) {
        // On a key string's path: the trie decides while it can.
        if (node->ends_key && (node->next.empty() || at_end)) {
            const std::string s = d.sequence;
            ClearSequence(d);
            FinishSequence(d, s, node->key, keys);
            return;
        }
        if (!at_end) return;
        d.trie_node = -1;
    }
    if (d.overlong) {
        if (at_end) ClearSequence(d);
        return;
    }
    const EscapeScan scan = ScanEscape(d.sequence);
    const std::string s = d.sequence;
    switch (scan.kind) {
    case EscapeScan::Kind::Unfinished:
        if (!at_end) {
            if (s.size() >= kLongestSequence) d.overlong = true;
            return;
        }
        ClearSequence(d);
        if (s.size() == 1) keys.push_back(Key::Character(kEsc));
        // Alt+[ and Alt+O look like the start of a sequence until time tells.
        if (s.size() == 2) keys.push_back(Key::AltChar(static_cast<uint8_t>(s[1])));
        if (s.size() > 2) ++d.unknown_sequences;
        return;
    case EscapeScan::Kind::Finished:
        ClearSequence(d);
        FinishSequence(d, std::string_view(s).substr(0, scan.length), BuiltInKey(s.substr(0, scan.length)), keys);
        Refeed(d, std::string_view(s).substr(scan.length), now, keys);
        return;
    case EscapeScan::Kind::Broken:
        // Broken off by a control or a non-ASCII byte: what came is dropped
        // (a lone ESC is the Esc key), the byte counts afresh.
        ClearSequence(d);
        if (scan.length == 1) keys.push_back(Key::Character(kEsc));
        Refeed(d, std::string_view(s).substr(scan.length), now, keys);
        return;
    }
}

void ContinueSequence(KeyDecoder& d, uint8_t byte, int64_t now, std::vector<Key>& keys)
{
    d.last_byte_ns = now;
    // ESC P may begin a control string of the terminal's (the cursor style
    // answer among them), which ends in ESC \; its bytes are held until it is
    // told from Alt+P and the keys after it.
    if (d.sequence.size() == 1 && byte == 'P') {
        d.control_string = true;
        d.trie_node = -1;
    }
    if (d.control_string) {
        ContinueControlString(d, byte, now, keys);
        return;
    }
    if (const KeyTrieNode* node = TrieNode(d)) {
        const int64_t next = TrieStep(*d.trie, d.trie_node, byte);
        if (next < 0 && node->ends_key) {
            // A key string whose longer forms did not come: its key, and the byte afresh.
            const std::string s = d.sequence;
            ClearSequence(d);
            FinishSequence(d, s, node->key, keys);
            DecodeByte(d, byte, now, keys);
            return;
        }
        d.trie_node = next;
    }
    if (d.overlong) {
        // Past any key's length: parameter bytes pass, a final byte ends it unseen.
        if (byte >= 0x20 && byte <= 0x3F) return;
        ClearSequence(d);
        ++d.unknown_sequences;
        if (byte < 0x40 || byte > 0x7E) DecodeByte(d, byte, now, keys);
        return;
    }
    d.sequence.push_back(static_cast<char>(byte));
    SettleSequence(d, false, now, keys);
}

void DecodeUtf8Byte(KeyDecoder& d, uint8_t byte, int64_t now, std::vector<Key>& keys)
{
    char32_t ch = 0;
    switch (ReadUtf8Byte(d.utf8, byte, ch)) {
    case Utf8Step::Character: {
        const int code = PcCodeOf(ch);
        keys.push_back(code < 0 ? Key::Of(KeyKind::Refused) : Key::Character(static_cast<uint8_t>(code)));
        return;
    }
    case Utf8Step::More:
        d.last_byte_ns = now;
        return;
    case Utf8Step::Invalid:
        keys.push_back(Key::Of(KeyKind::Refused));  // stray continuation or bad lead byte
        return;
    case Utf8Step::Cut:
        // A character cut short: refused once, and the byte starts afresh.
        keys.push_back(Key::Of(KeyKind::Refused));
        DecodeByte(d, byte, now, keys);
        return;
    }
}

void DecodeByte(KeyDecoder& d, uint8_t byte, int64_t now, std::vector<Key>& keys)
{
    if (!d.sequence.empty() || d.overlong) {
        ContinueSequence(d, byte, now, keys);
    } else if (Utf8Pending(d.utf8) || byte >= 0x80) {
        DecodeUtf8Byte(d, byte, now, keys);
    } else if (byte == kEsc) {
        d.sequence.assign(1, static_cast<char>(kEsc));
        d.trie_node = d.trie ? TrieStep(*d.trie, 0, kEsc) : -1;
        d.last_byte_ns = now;
    } else {
        keys.push_back(Key::Character(byte == kDel ? kBackspace : byte));
    }
}

// Whether the unfinished sequence may be the start of an answer that an open
// query still waits for: ESC [ and a position report's or attributes answer's
// bytes so far, or a control string while the cursor style is awaited. A
// lone ESC is not: the Esc key keeps its short wait.
bool MayBeAwaitedAnswer(const KeyDecoder& d)
{
    if (d.open_queries.empty() || d.overlong || d.sequence.size() < 2) return false;
    const bool style = std::any_of(d.open_queries.begin(), d.open_queries.end(),
                                   [](const OpenQuery& q) { return q.style_left; });
    if (d.control_string) return style;
    const bool position = std::any_of(d.open_queries.begin(), d.open_queries.end(),
                                      [](const OpenQuery& q) { return q.positions_left > 0; });
    return MayBecomeCsiAnswer(d.sequence, position);
}

}  // namespace

std::vector<KeySequence> TerminfoKeySequences(const Terminfo& entry)
{
    std::vector<KeySequence> table;
    const auto cap = [&](const std::string& name) { return std::string(TerminfoString(entry, name)); };
    for (const CapKey& key_cap : kPlainCaps) AddSequence(table, cap(key_cap.name), key_cap.key);
    for (int f = 1; f <= kLastFunctionCap; ++f) AddFunctionCap(table, f, cap("kf" + std::to_string(f)));
    for (const ModifiedCap& modified : kModifiedCaps) {
        for (int parameter = 3; parameter <= 8; ++parameter) {
            AddSequence(table, cap(modified.stem + std::to_string(parameter)),
                        Key::Named(modified.name, *ModsOfParameter(parameter)));
        }
    }
    if (IsSt(entry.term)) {
        for (const StringForm& form : StOutsideKeypadForms()) AddSequence(table, form.bytes, form.key);
    }

    // The first cap that names a sequence keeps it.
    std::stable_sort(table.begin(), table.end(), BytesLess);
    table.erase(std::unique(table.begin(), table.end(),
                            [](const KeySequence& a, const KeySequence& b) { return a.bytes == b.bytes; }),
                table.end());
    return table;
}

std::vector<KeySequence> TerminfoKeySequences(const char* term)
{
    return TerminfoKeySequences(LoadTerminfo(term != nullptr ? term : ""));
}

KeyTrie BuildKeyTrie(const std::vector<KeySequence>& sequences)
{
    KeyTrie trie;
    for (const KeySequence& s : sequences) {
        uint32_t node = 0;
        for (const char c : s.bytes) {
            const auto byte = static_cast<uint8_t>(c);
            const int64_t next = TrieStep(trie, node, byte);
            if (next >= 0) {
                node = static_cast<uint32_t>(next);
                continue;
            }
            const auto added = static_cast<uint32_t>(trie.nodes.size());
            auto& edges = trie.nodes[node].next;
            edges.insert(std::upper_bound(edges.begin(), edges.end(), std::pair<uint8_t, uint32_t>{byte, 0},
                                          [](const auto& a, const auto& b) { return a.first < b.first; }),
                         {byte, added});
            trie.nodes.emplace_back();
            node = added;
        }
        KeyTrieNode& end = trie.nodes[node];
        if (!end.ends_key && node != 0) {
            end.ends_key = true;
            end.key = s.key;
        }
    }
    return trie;
}

KeyDecoder MakeKeyDecoder(const std::vector<KeySequence>& sequences)
{
    KeyDecoder decoder;
    if (!sequences.empty()) decoder.trie = std::make_shared<const KeyTrie>(BuildKeyTrie(sequences));
    return decoder;
}

KeyDecoder MakeKeyDecoder(const Terminfo& entry) { return MakeKeyDecoder(TerminfoKeySequences(entry)); }

KeyDecoder MakeKeyDecoder(const char* term) { return MakeKeyDecoder(TerminfoKeySequences(term)); }

void FeedKeyBytes(KeyDecoder& decoder, std::string_view bytes, int64_t now_ns, std::vector<Key>& keys)
{
    for (const char c : bytes) {
        ExpireKeyBytes(decoder, now_ns, keys);
        DecodeByte(decoder, static_cast<uint8_t>(c), now_ns, keys);
    }
}

void FeedKeyBytes(KeyDecoder& decoder, std::string_view bytes, std::vector<Key>& keys)
{
    FeedKeyBytes(decoder, bytes, decoder.last_byte_ns, keys);
}

int64_t KeyBytesDeadline(const KeyDecoder& decoder)
{
    if (!KeyBytesPending(decoder)) return -1;
    return decoder.last_byte_ns + (MayBeAwaitedAnswer(decoder) ? kAnswerTimeoutNs : kLoneEscTimeoutNs);
}

void ExpireKeyBytes(KeyDecoder& decoder, int64_t now_ns, std::vector<Key>& keys)
{
    if (KeyBytesPending(decoder) && now_ns >= KeyBytesDeadline(decoder)) FlushKeyBytes(decoder, keys);
}

void FlushKeyBytes(KeyDecoder& decoder, std::vector<Key>& keys)
{
    if (Utf8Pending(decoder.utf8)) {
        decoder.utf8 = Utf8Reader{};
        keys.push_back(Key::Of(KeyKind::Refused));
    }
    // What settles may leave bytes that begin another sequence: settle until none is left.
    while (!decoder.sequence.empty() || decoder.overlong) {
        SettleSequence(decoder, true, decoder.last_byte_ns, keys);
    }
}

bool KeyBytesPending(const KeyDecoder& decoder)
{
    return !decoder.sequence.empty() || decoder.overlong || Utf8Pending(decoder.utf8);
}

void DropKeyBytes(KeyDecoder& decoder)
{
    ClearSequence(decoder);
    decoder.utf8 = Utf8Reader{};
}

int NoteQuerySent(KeyDecoder& decoder, const TerminalQuery& query)
{
    OpenQuery open;
    open.number = decoder.queries_sent;
    open.positions_asked = open.positions_left = query.positions;
    open.style_left = query.cursor_style;
    decoder.open_queries.push_back(open);
    return decoder.queries_sent++;
}

}  // namespace talvorin
