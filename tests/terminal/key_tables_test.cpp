// The key tables of the terminals in use: every key string of each terminfo
// entry, and the modified forms each terminal sends beyond its entry, decoded
// into their keys with nothing lost before or after them.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "terminal/key_decoder.h"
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
        const uint8_t mods_of_suffix[] = {0, 0, kShift, kAlt, kShift | kAlt, kCtrl, kShift | kCtrl, kAlt | kCtrl,
                                          kShift | kAlt | kCtrl};
        for (const auto& [stem, name] : modified) {
            k[stem] = Named(name, kShift);
            for (int suffix = 3; suffix <= 8; ++suffix) k[stem + std::to_string(suffix)] = Named(name, mods_of_suffix[suffix]);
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

// xterm's forms outside the entry: the normal cursor mode, and the modifier
// number on cursor, editing and function keys (tmux and screen pass them on).
const Forms kXtermForms = {
    {"\x1b[A", {Named(KeyName::Up)}},
    {"\x1b[D", {Named(KeyName::Left)}},
    {"\x1b[H", {Named(KeyName::Home)}},
    {"\x1b[F", {Named(KeyName::End)}},
    {"\x1b[1;2D", {Named(KeyName::Left, kShift)}},
    {"\x1b[1;3C", {Named(KeyName::Right, kAlt)}},
    {"\x1b[1;4A", {Named(KeyName::Up, kShift | kAlt)}},
    {"\x1b[1;5D", {Named(KeyName::Left, kCtrl)}},
    {"\x1b[1;6H", {Named(KeyName::Home, kShift | kCtrl)}},
    {"\x1b[1;7F", {Named(KeyName::End, kAlt | kCtrl)}},
    {"\x1b[1;8B", {Named(KeyName::Down, kShift | kAlt | kCtrl)}},
    {"\x1b[2;5~", {Named(KeyName::Insert, kCtrl)}},
    {"\x1b[3;2~", {Named(KeyName::Delete, kShift)}},
    {"\x1b[5;3~", {Named(KeyName::PageUp, kAlt)}},
    {"\x1b[6;6~", {Named(KeyName::PageDown, kShift | kCtrl)}},
    {"\x1b[1;5P", {F(1, kCtrl)}},
    {"\x1b[1;2S", {F(4, kShift)}},
    {"\x1b[15;5~", {F(5, kCtrl)}},
    {"\x1b[24;2~", {F(12, kShift)}},
    {"\x1b" "a", {Key::AltChar('a')}},
    {"\x1b\x7f", {Key::AltChar(8)}},
    {"\x1b[Z", {Named(KeyName::BackTab)}},
    {"\x7f", {Ch(8)}},
    {"\r", {Ch(13)}},
    // typing, Shift+Home, typing, Shift+Del, typing in one read, in this terminal's own forms
    {"abc\x1b[1;2HX\x1b[3;2~Z",
     {Ch('a'), Ch('b'), Ch('c'), Named(KeyName::Home, kShift), Ch('X'), Named(KeyName::Delete, kShift), Ch('Z')}},
};

// rxvt's (and Eterm's): Shift arrows in lower case after CSI, Ctrl arrows
// after SS3, and $ ^ @ for Shift, Ctrl and Ctrl+Shift on editing and function keys.
const Forms kRxvtForms = {
    {"\x1b[A", {Named(KeyName::Up)}},
    {"\x1b[a", {Named(KeyName::Up, kShift)}},
    {"\x1b[b", {Named(KeyName::Down, kShift)}},
    {"\x1b[c", {Named(KeyName::Right, kShift)}},
    {"\x1b[d", {Named(KeyName::Left, kShift)}},
    {"\x1bOa", {Named(KeyName::Up, kCtrl)}},
    {"\x1bOb", {Named(KeyName::Down, kCtrl)}},
    {"\x1bOc", {Named(KeyName::Right, kCtrl)}},
    {"\x1bOd", {Named(KeyName::Left, kCtrl)}},
    {"\x1b[2$", {Named(KeyName::Insert, kShift)}},
    {"\x1b[3$", {Named(KeyName::Delete, kShift)}},
    {"\x1b[5$", {Named(KeyName::PageUp, kShift)}},
    {"\x1b[7$", {Named(KeyName::Home, kShift)}},
    {"\x1b[8$", {Named(KeyName::End, kShift)}},
    {"\x1b[2^", {Named(KeyName::Insert, kCtrl)}},
    {"\x1b[3^", {Named(KeyName::Delete, kCtrl)}},
    {"\x1b[6^", {Named(KeyName::PageDown, kCtrl)}},
    {"\x1b[7^", {Named(KeyName::Home, kCtrl)}},
    {"\x1b[8^", {Named(KeyName::End, kCtrl)}},
    {"\x1b[7@", {Named(KeyName::Home, kCtrl | kShift)}},
    {"\x1b[3@", {Named(KeyName::Delete, kCtrl | kShift)}},
    {"\x1b[11^", {F(1, kCtrl)}},
    {"\x1b[24^", {F(12, kCtrl)}},
    {"\x1b[25~", {F(3, kShift)}},
    {"\x1b[34~", {F(10, kShift)}},
    {"\x1b[23$", {F(11, kShift)}},
    {"\x1b[28@", {F(5, kCtrl | kShift)}},
    {"\x1b" "a", {Key::AltChar('a')}},
    {"\x1b[Z", {Named(KeyName::BackTab)}},
    {"\x7f", {Ch(8)}},
    // typing, Shift+Home, typing, Shift+Del, typing in one read: no key lost
    {"abc\x1b[7$X\x1b[3$Z",
     {Ch('a'), Ch('b'), Ch('c'), Named(KeyName::Home, kShift), Ch('X'), Named(KeyName::Delete, kShift), Ch('Z')}},
    {"\x1b[7$\x1b[7^\x1b[7@",
     {Named(KeyName::Home, kShift), Named(KeyName::Home, kCtrl), Named(KeyName::Home, kCtrl | kShift)}},
};

// The Linux console: the normal cursor mode, and Shift+F1 to Shift+F10 as F11 to F20.
const Forms kLinuxForms = {
    {"\x1b[A", {Named(KeyName::Up)}},
    {"\x1b[1~", {Named(KeyName::Home)}},
    {"\x1b[4~", {Named(KeyName::End)}},
    {"\x1b[[A", {F(1)}},
    {"\x1b[[E", {F(5)}},
    {"\x1b[23~", {F(11)}},
    {"\x1b[26~", {F(4, kShift)}},
    {"\x1b[31~", {F(7, kShift)}},
    {"\x1b" "a", {Key::AltChar('a')}},
    {"\x1b\x7f", {Key::AltChar(8)}},
    {"\x7f", {Ch(8)}},
    {"a\x1b[[Bb\x1b[3~c", {Ch('a'), F(2), Ch('b'), Named(KeyName::Delete), Ch('c')}},
};

// vt220: the editing keypad's six keys, F6 to F20 and the PF keys.
const Forms kVt220Forms = {
    {"\x1b[1~", {Named(KeyName::Home)}},
    {"\x1b[4~", {Named(KeyName::End)}},
    {"\x1b[6~", {Named(KeyName::PageDown)}},
    {"\x1bOP", {F(1)}},
    {"\x1b[17~", {F(6)}},
    {"\x1b[34~", {F(10, kShift)}},
    {"\x08", {Ch(8)}},
    {"\x7f", {Ch(8)}},
    {"x\x1b[28~y\x1b[29~z", {Ch('x'), F(5, kShift), Ch('y'), F(6, kShift), Ch('z')}},
};

// st outside keypad-transmit mode: Ins, Del and Shift+Home in forms of its
// own, the cursor keys in xterm's normal mode.
const Forms kStForms = {
    {"\x1b[4h", {Named(KeyName::Insert)}},
    {"\x1b[P", {Named(KeyName::Delete)}},
    {"\x1b[2J", {Named(KeyName::Home, kShift)}},
    {"\x1b[D", {Named(KeyName::Left)}},
    {"\x1b[H", {Named(KeyName::Home)}},
    {"\x1b[1;5D", {Named(KeyName::Left, kCtrl)}},
    {"\x1b" "a", {Key::AltChar('a')}},
    {"\x7f", {Ch(8)}},
    {"abc\x1b[2J\x1b[4hX\x1b[PZ",
     {Ch('a'), Ch('b'), Ch('c'), Named(KeyName::Home, kShift), Named(KeyName::Insert), Ch('X'),
      Named(KeyName::Delete), Ch('Z')}},
};

struct TermCase {
    const char* term;
    FunctionNumbering numbering;
    const Forms* sent;                  // what the terminal sends beyond its entry
    std::map<std::string, Key> own;     // caps whose key is the terminal's own
    size_t fewest_caps;                 // a floor on the entry's key strings: the entry was read
};

const TermCase kTerms[] = {
    {"xterm", FunctionNumbering::Xterm, &kXtermForms, {}, 150},
    {"xterm-256color", FunctionNumbering::Xterm, &kXtermForms, {}, 150},
    {"tmux-256color", FunctionNumbering::Xterm, &kXtermForms, {}, 90},
    {"screen", FunctionNumbering::Xterm, &kXtermForms, {}, 25},
    {"screen-256color", FunctionNumbering::Xterm, &kXtermForms, {}, 25},
    {"rxvt", FunctionNumbering::Rxvt, &kRxvtForms, {}, 70},
    {"rxvt-unicode", FunctionNumbering::Rxvt, &kRxvtForms, {}, 50},
    // Eterm's keypad corners are the editing keys, and its scrolling keys
    // are the wrong way round: the arrows' own names say what it sends.
    {"Eterm", FunctionNumbering::Rxvt, &kRxvtForms,
     {{"ka1", Named(KeyName::Home)}, {"ka3", Named(KeyName::PageUp)}, {"kc1", Named(KeyName::End)},
      {"kc3", Named(KeyName::PageDown)}, {"kind", Named(KeyName::Up, kShift)},
      {"kri", Named(KeyName::Down, kShift)}},
     70},
    // st names its keypad corners and its modified editing keys by what they
    // do in other programs (clear, delete a line, leave insert mode...).
    {"st-256color", FunctionNumbering::Xterm, &kStForms,
     {{"ka1", Named(KeyName::Home)}, {"ka3", Named(KeyName::PageUp)}, {"kc1", Named(KeyName::End)},
      {"kc3", Named(KeyName::PageDown)}, {"kclr", Named(KeyName::Delete, kCtrl)},
      {"kdl1", Named(KeyName::Delete, kShift)}, {"ked", Named(KeyName::End, kCtrl)},
      {"kel", Named(KeyName::End, kShift)}, {"kil1", Named(KeyName::Insert, kCtrl)},
      {"krmir", Named(KeyName::Insert, kShift)}},
     100},
    {"linux", FunctionNumbering::Rxvt, &kLinuxForms, {}, 35},
    {"vt220", FunctionNumbering::Rxvt, &kVt220Forms, {}, 25},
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
// of them typed at once.
TEST_P(KeyTable, FormsTheTerminalSends)
{
    const TermCase& t = GetParam();
    KeyDecoder decoder = MakeKeyDecoder(t.term);
    std::string burst;
    Keys burst_keys;
    for (const Form& form : *t.sent) {
        Keys keys;
        FeedKeyBytes(decoder, form.bytes, keys);
        FlushKeyBytes(decoder, keys);
        EXPECT_EQ(keys, form.keys) << t.term << " " << Printable(form.bytes);
        burst += form.bytes;
        burst_keys.insert(burst_keys.end(), form.keys.begin(), form.keys.end());
    }
    Keys keys;
    FeedKeyBytes(decoder, burst, keys);
    FlushKeyBytes(decoder, keys);
    EXPECT_EQ(keys, burst_keys) << t.term << " all at once";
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
