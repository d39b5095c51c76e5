// The key tables of the terminals in use: every key string of each terminfo
// entry, and the modified forms each terminal sends beyond its entry, decoded
// into their keys with nothing lost before or after them.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "terminal/key_decoder.h"
#include "terminal/key_forms.h"
#include "support/test_keys.h"
#include "support/pty_harness.h"

namespace talvorin {

namespace {

using ::talvorin::testing::Printable;
using namespace test_keys;

// The key capabilities of `term` and their bytes, as terminfo has them
// (defined at the end of this file, apart from the terminfo macros).
std::vector<std::pair<std::string, std::string>> EntryKeyStrings(const char* term);

// The key each capability names, by the terminfo names.
const std::map<std::string, Key>& KeyOfCap()
{
    static const std::map<std::string, Key> keys = [] {
        std::map<std::string, Key> k = {
            {"kcuu1", Named(KeyName::Up)},        {"kcud1", Named(KeyName::Down)},
            {"kcub1", Named(KeyName::Left)},      {"kcuf1", Named(KeyName::Right)},
            {"khome", Named(KeyName::Home)},      {"kend", Named(KeyName::End)},
            {"kpp", Named(KeyName::PageUp)},      {"knp", Named(KeyName::PageDown)},
            {"kich1", Named(KeyName::Insert)},    {"kdch1", Named(KeyName::Delete)},
            {"kcbt", Named(KeyName::BackTab)},    {"kcbt2", Named(KeyName::BackTab)},
            {"kbs", Ch(8)},                       {"kent", Ch(13)},
            {"kspd", Ch(26)},  // Ctrl+Z is a character of the answer
            {"kb2", Named(KeyName::KeypadCentre)}, {"kbeg", Named(KeyName::KeypadCentre)},
            {"kp5", Named(KeyName::KeypadCentre)},
            // The keypad's other keys in application mode: what they show with Num Lock.
            {"ka1", Ch('7')}, {"ka2", Ch('8')}, {"ka3", Ch('9')}, {"kb1", Ch('4')}, {"kb3", Ch('6')},
            {"kc1", Ch('1')}, {"kc2", Ch('2')}, {"kc3", Ch('3')},
            {"kpADD", Ch('+')}, {"kpSUB", Ch('-')}, {"kpMUL", Ch('*')}, {"kpDIV", Ch('/')},
            {"kpDOT", Ch('.')}, {"kpCMA", Ch(',')}, {"kpZRO", Ch('0')},
            // Shift+Up and Shift+Down by their scrolling names.
            {"kri", Named(KeyName::Up, kShift)},  {"kind", Named(KeyName::Down, kShift)},
            // Find and Select stand where Home and End are; rxvt's clear to the end of the line is Ctrl+End.
            {"kfnd", Named(KeyName::Home)},       {"kslt", Named(KeyName::End)},
            {"kFND", Named(KeyName::Home, kShift)}, {"kFND5", Named(KeyName::Home, kCtrl)},
            {"kFND6", Named(KeyName::Home, kCtrl | kShift)},
            {"kel", Named(KeyName::End, kCtrl)},
            // vt220's Help and Do sit where rxvt's Shift+F5 and Shift+F6 are.
            {"khlp", F(5, kShift)},               {"krdo", F(6, kShift)},
        };
        // Shifted, then xterm's modifier numbers 3 to 8 as a suffix.
        const std::pair<const char*, KeyName> modified[] = {
            {"kLFT", KeyName::Left}, {"kRIT", KeyName::Right}, {"kUP", KeyName::Up},     {"kDN", KeyName::Down},
            {"kHOM", KeyName::Home}, {"kEND", KeyName::End},   {"kIC", KeyName::Insert}, {"kDC", KeyName::Delete},
            {"kPRV", KeyName::PageUp}, {"kNXT", KeyName::PageDown},
        };
        for (const auto& [stem, name] : modified) {
            k[stem] = Named(name, kShift);
            for (int suffix = 3; suffix <= 8; ++suffix)
                k[stem + std::to_string(suffix)] = Named(name, *ModsOfCode(XtermModifiers(), suffix));
        }
        for (int f = 1; f <= 12; ++f) k["kf" + std::to_string(f)] = F(static_cast<uint8_t>(f));
        return k;
    }();
    return keys;
}

// The function keys past kf12: xterm's entries count F1 to F12 again with
// Shift, Ctrl, Ctrl+Shift, Alt and Alt+Shift; rxvt's, the Linux console's and
// vt220's go on from F13 (Shift+F3) as those terminals send Shift+F3 and on.
enum class FunctionNumbering { Xterm, Rxvt };

Key KeyOfFunctionCap(int number, FunctionNumbering numbering)
{
    if (numbering == FunctionNumbering::Xterm) {
        const uint8_t mods[] = {kModNone, kShift, kCtrl, kCtrl | kShift, kAlt, kAlt | kShift};
        return F(static_cast<uint8_t>((number - 1) % 12 + 1), mods[(number - 1) / 12]);
    }
    if (number <= 22) return F(static_cast<uint8_t>(number - 10), kShift);
    if (number <= 34) return F(static_cast<uint8_t>(number - 22), kCtrl);
    return F(static_cast<uint8_t>(number - 32), kCtrl | kShift);
}

// The number of a function key cap (kf15: 15), else 0.
int FunctionCapNumber(const std::string& name)
{
    if (name.size() < 3 || name.rfind("kf", 0) != 0) return 0;
    if (name.find_first_not_of("0123456789", 2) != std::string::npos) return 0;
    return std::stoi(name.substr(2));
}

struct Form {
    std::string bytes;
    Keys keys;
};
using Forms = std::vector<Form>;

// The forms of the decoder's own tables, written out as each family of
// terminals sends them. The tables say which key each is; the entries of the
// terminals say it again, independently (BuiltInFormsAgreeWithTheEntry).
enum class Family { Xterm, Rxvt, Linux, Vt220, St };

std::string Csi(const std::string& body) { return "\x1b[" + body; }
std::string Ss3(const std::string& body) { return "\x1bO" + body; }

void AddXtermForms(Forms& forms)
{
    // The cursor keys and F1 to F4: normal and application mode, and the
    // modifier number (CSI 1;m X); the editing and function keys by number.
    for (const FinalForm& letter : LetterForms()) {
        forms.push_back({Csi(std::string(1, letter.final)), {letter.key}});
        forms.push_back({Ss3(std::string(1, letter.final)), {letter.key}});
        for (const ModifierForm& m : XtermModifiers())
            forms.push_back({Csi("1;" + std::to_string(m.code) + letter.final), {WithMods(letter.key, m.mods)}});
    }
    for (const NumberForm& n : NumberForms()) {
        forms.push_back({Csi(std::to_string(n.number) + "~"), {n.key}});
        for (const ModifierForm& m : XtermModifiers())
            forms.push_back({Csi(std::to_string(n.number) + ";" + std::to_string(m.code) + "~"),
                             {WithMods(n.key, m.mods)}});
    }
    for (const FinalForm& own : CsiLetterForms()) forms.push_back({Csi(std::string(1, own.final)), {own.key}});
}

void AddRxvtForms(Forms& forms)
{
    // Shift arrows in lower case after CSI, Ctrl arrows after SS3, and $ ^ @
    // for Shift, Ctrl and Ctrl+Shift on the editing and function keys.
    for (const FinalForm& arrow : RxvtArrowForms()) {
        forms.push_back({Csi(std::string(1, arrow.final)), {WithMods(arrow.key, kShift)}});
        forms.push_back({Ss3(std::string(1, arrow.final)), {WithMods(arrow.key, kCtrl)}});
    }
    for (const NumberForm& n : NumberForms()) {
        forms.push_back({Csi(std::to_string(n.number) + "~"), {n.key}});
        for (const ModifierForm& m : RxvtModifiers())
            forms.push_back({Csi(std::to_string(n.number) + static_cast<char>(m.code)), {WithMods(n.key, m.mods)}});
    }
    forms.push_back({Csi("A"), {Named(KeyName::Up)}});
    forms.push_back({Csi("Z"), {Named(KeyName::BackTab)}});
}

// What a family of terminals sends beyond its entry: its forms from the
// decoder's tables, and what every terminal sends (Alt as an ESC prefix, DEL
// for Backspace, CR for Enter).
Forms FormsOf(Family family)
{
    Forms forms = {
        {"\x1b" "a", {Key::AltChar('a')}},
        {"\x1b\x7f", {Key::AltChar(8)}},
        {"\x7f", {Ch(8)}},
        {"\r", {Ch(13)}},
    };
    switch (family) {
    case Family::Xterm:
        AddXtermForms(forms);
        break;
    case Family::Rxvt:
        AddRxvtForms(forms);
        break;
    case Family::Linux:
        // The normal cursor mode, F1 to F5 as CSI [ and a letter, Shift+F1 to Shift+F10 as F11 to F20.
        for (const FinalForm& f : LinuxFunctionForms()) forms.push_back({Csi("[" + std::string(1, f.final)), {f.key}});
        for (const NumberForm& n : NumberForms()) forms.push_back({Csi(std::to_string(n.number) + "~"), {n.key}});
        for (const char final : {'A', 'B', 'C', 'D'})
            forms.push_back({Csi(std::string(1, final)), {*KeyOfFinal(LetterForms(), final)}});
        break;
    case Family::Vt220:
        // The editing keypad's six keys, F6 to F20, the PF keys and Backspace as BS.
        for (const NumberForm& n : NumberForms()) forms.push_back({Csi(std::to_string(n.number) + "~"), {n.key}});
        for (const char final : {'P', 'Q', 'R', 'S'})
            forms.push_back({Ss3(std::string(1, final)), {*KeyOfFinal(LetterForms(), final)}});
        forms.push_back({"\x08", {Ch(8)}});
        break;
    case Family::St:
        // Outside keypad-transmit mode: Ins, Del and Shift+Home in forms of
        // its own, the rest in xterm's.
        for (const StringForm& own : StOutsideKeypadForms()) forms.push_back({own.bytes, {own.key}});
        AddXtermForms(forms);
        break;
    }
    return forms;
}

struct TermCase {
    const char* term;
    FunctionNumbering numbering;
    Family family;                      // what the terminal sends beyond its entry
    std::map<std::string, Key> own;     // caps whose key is the terminal's own
    size_t fewest_caps;                 // a floor on the entry's key strings: the entry was read
    // Bytes the entry gives a key of its own, not the one of the usual forms.
    std::set<std::string> own_bytes = {};
};

// xterm's and rxvt's entries name the keypad's 5 (SS3 u) its centre key.
const std::string kKeypadFive = "\x1bOu";

const TermCase kTerms[] = {
    {"xterm", FunctionNumbering::Xterm, Family::Xterm, {}, 150, {kKeypadFive}},
    {"xterm-256color", FunctionNumbering::Xterm, Family::Xterm, {}, 150, {kKeypadFive}},
    {"tmux-256color", FunctionNumbering::Xterm, Family::Xterm, {}, 90},
    {"screen", FunctionNumbering::Xterm, Family::Xterm, {}, 25},
    {"screen-256color", FunctionNumbering::Xterm, Family::Xterm, {}, 25},
    // rxvt's entry names the arrows' application forms as their Ctrl+Shift ones.
    {"rxvt", FunctionNumbering::Rxvt, Family::Rxvt, {}, 70,
     {kKeypadFive, "\x1bOA", "\x1bOB", "\x1bOC", "\x1bOD"}},
    {"rxvt-unicode", FunctionNumbering::Rxvt, Family::Rxvt, {}, 50, {kKeypadFive}},
    // Eterm's keypad corners are the editing keys, and its scrolling keys
    // are the wrong way round: the arrows' own names say what it sends.
    {"Eterm", FunctionNumbering::Rxvt, Family::Rxvt,
     {{"ka1", Named(KeyName::Home)}, {"ka3", Named(KeyName::PageUp)}, {"kc1", Named(KeyName::End)},
      {"kc3", Named(KeyName::PageDown)}, {"kind", Named(KeyName::Up, kShift)},
      {"kri", Named(KeyName::Down, kShift)}},
     70, {kKeypadFive}},
    // st names its keypad corners and its modified editing keys by what they
    // do in other programs (clear, delete a line, leave insert mode...).
    {"st-256color", FunctionNumbering::Xterm, Family::St,
     {{"ka1", Named(KeyName::Home)}, {"ka3", Named(KeyName::PageUp)}, {"kc1", Named(KeyName::End)},
      {"kc3", Named(KeyName::PageDown)}, {"kclr", Named(KeyName::Delete, kCtrl)},
      {"kdl1", Named(KeyName::Delete, kShift)}, {"ked", Named(KeyName::End, kCtrl)},
      {"kel", Named(KeyName::End, kShift)}, {"kil1", Named(KeyName::Insert, kCtrl)},
      {"krmir", Named(KeyName::Insert, kShift)}},
     100, {kKeypadFive, "\x1b[P"}},  // Delete outside keypad-transmit mode
    {"linux", FunctionNumbering::Rxvt, Family::Linux, {}, 35},
    {"vt220", FunctionNumbering::Rxvt, Family::Vt220, {}, 25},
};

void PrintTo(const TermCase& t, std::ostream* out) { *out << t.term; }

// The terminal's mouse report is never asked for: it is no key.
bool IsKeyCap(const std::string& name) { return name != "kmous"; }

class KeyTable : public ::testing::TestWithParam<TermCase> {};

// Each key string of the entry, with a character after it: its own key, the
// character kept.
TEST_P(KeyTable, EveryKeyStringOfTheEntry)
{
    const TermCase& t = GetParam();
    const auto caps = EntryKeyStrings(t.term);
    ASSERT_GE(caps.size(), t.fewest_caps) << "the entry of " << t.term << " was not read whole";
    KeyDecoder decoder = MakeKeyDecoder(t.term);
    for (const auto& [name, bytes] : caps) {
        if (!IsKeyCap(name)) continue;
        Key want;
        if (const auto own = t.own.find(name); own != t.own.end()) {
            want = own->second;
        } else if (const int f = FunctionCapNumber(name); f > 12) {
            want = KeyOfFunctionCap(f, t.numbering);
        } else if (const auto known = KeyOfCap().find(name); known != KeyOfCap().end()) {
            want = known->second;
        } else {
            ADD_FAILURE() << t.term << ": the key string " << name << "=" << Printable(bytes) << " has no key in this table";
            continue;
        }
        Keys keys;
        FeedKeyBytes(decoder, bytes + "x", keys);
        FlushKeyBytes(decoder, keys);
        EXPECT_EQ(keys, (Keys{want, Ch('x')})) << t.term << " " << name << "=" << Printable(bytes);
    }
}

// The forms the terminal sends that its entry does not name, alone, and all
// of them typed at once with a character after each: no key lost or split.
TEST_P(KeyTable, FormsTheTerminalSends)
{
    const TermCase& t = GetParam();
    KeyDecoder decoder = MakeKeyDecoder(t.term);
    std::set<std::string> named;
    for (const KeySequence& s : TerminfoKeySequences(t.term)) named.insert(s.bytes);
    std::string burst;
    Keys burst_keys;
    size_t sent = 0;
    for (const Form& form : FormsOf(t.family)) {
        if (named.count(form.bytes) != 0) continue;  // the entry's own: EveryKeyStringOfTheEntry
        ++sent;
        Keys keys;
        FeedKeyBytes(decoder, form.bytes, keys);
        FlushKeyBytes(decoder, keys);
        EXPECT_EQ(keys, form.keys) << t.term << " " << Printable(form.bytes);
        burst += form.bytes + "x";
        burst_keys.insert(burst_keys.end(), form.keys.begin(), form.keys.end());
        burst_keys.push_back(Ch('x'));
    }
    EXPECT_GE(sent, 4u);
    Keys keys;
    FeedKeyBytes(decoder, burst, keys);
    FlushKeyBytes(decoder, keys);
    EXPECT_EQ(keys, burst_keys) << t.term << " all at once";
}

// The decoder's own forms, without any entry, agree with every key string
// of the terminals' entries they decode: the tables hold what terminals send.
TEST_P(KeyTable, BuiltInFormsAgreeWithTheEntry)
{
    const TermCase& t = GetParam();
    KeyDecoder built_in = MakeKeyDecoder(std::vector<KeySequence>{});
    size_t agreed = 0;
    for (const KeySequence& s : TerminfoKeySequences(t.term)) {
        Keys keys;
        const int unknown_before = built_in.unknown_sequences;
        FeedKeyBytes(built_in, s.bytes, keys);
        FlushKeyBytes(built_in, keys);
        if (keys.size() != 1 || built_in.unknown_sequences != unknown_before) continue;  // not one of its forms
        if (keys.front().name == KeyName::Alt) continue;  // ESC and a byte: Alt, unless the entry says more
        if (t.own_bytes.count(s.bytes) != 0) continue;
        EXPECT_EQ(keys.front(), s.key) << t.term << " " << Printable(s.bytes);
        ++agreed;
    }
    EXPECT_GE(agreed, 8u) << t.term;
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeyTable, ::testing::ValuesIn(kTerms),
                         [](const auto& test) { return talvorin::testing::TestNameOfTerm(test.param.term); });

}  // namespace

}  // namespace talvorin

// After everything else: term.h defines many short macros.
#include <curses.h>
#include <term.h>

namespace talvorin {
namespace {

std::vector<std::pair<std::string, std::string>> EntryKeyStrings(const char* term)
{
    // The names from infocmp (extended ones too), the bytes from terminfo itself.
    std::vector<std::string> names;
    const std::string command = std::string("infocmp -1 -x ") + term + " 2>/dev/null";
    if (FILE* listing = popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, listing) != nullptr) {
            std::string text = line;
            const size_t start = text.find_first_not_of(" \t");
            const size_t equals = text.find('=');
            if (start == std::string::npos || equals == std::string::npos || text[start] != 'k') continue;
            names.push_back(text.substr(start, equals - start));
        }
        pclose(listing);
    }
    std::vector<std::pair<std::string, std::string>> caps;
    TERMINAL* const previous = cur_term;
    int status = 0;
    if (setupterm(term, -1, &status) != OK) return caps;
    TERMINAL* const mine = cur_term;
    for (const std::string& name : names) {
        const char* value = tigetstr(name.c_str());
        if (value != nullptr && value != reinterpret_cast<const char*>(-1)) caps.emplace_back(name, value);
    }
    set_curterm(previous);
    del_curterm(mine);
    return caps;
}

}  // namespace
}  // namespace talvorin
