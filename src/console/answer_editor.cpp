// The answer editor: what each key does to the answer line and how the line is redrawn.
#include "console/answer_editor.h"

#include <algorithm>

#include "common/failure.h"
#include "console/screen_steps.h"

namespace talvorin {

namespace {

// What a key does in the editor.
enum class Edit : uint8_t {
    Character, Enter, Backspace, Delete, Tab, ToggleInsert,
    Left, Right, Home, End, WordLeft, WordRight, EraseToEnd, EraseLine,
    OverwriteOnly,       // Ctrl+Enter: sets overwrite mode, nothing else
    ToggleFunctionKeys,  // Ctrl+T
    Break, EndOfInput, Beep, Ignore,
};

Edit EditOfCode(uint8_t code)
{
    switch (code) {
    case 13: return Edit::Enter;
    case 8: return Edit::Backspace;
    case 9: return Edit::Tab;
    case 18: return Edit::ToggleInsert;
    case 29: return Edit::Left;
    case 28: return Edit::Right;
    case 11: return Edit::Home;
    case 14: return Edit::End;
    case 2: return Edit::WordLeft;
    case 6: return Edit::WordRight;
    case 5: return Edit::EraseToEnd;
    case 27:
    case 21: return Edit::EraseLine;
    case 10: return Edit::OverwriteOnly;
    case 20: return Edit::ToggleFunctionKeys;
    case 3: return Edit::Break;
    case 0:  // Ctrl+2
    case 7:
    case 12:
    case 30:
    case 31: return Edit::Beep;
    default: return Edit::Character;
    }
}

bool IsAltBeepChar(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '=';
}

Edit EditOfNamed(const Key& key)
{
    if (key.name == KeyName::Function) return key.mods == kModNone ? Edit::Ignore : Edit::Beep;
    if (key.name == KeyName::Alt) return IsAltBeepChar(key.code) ? Edit::Beep : Edit::Ignore;
    if (key.mods & kModAlt) return Edit::Ignore;
    // Shift leaves the cursor and editing keys as they are.
    const bool ctrl = (key.mods & kModCtrl) != 0;
    switch (key.name) {
    case KeyName::Up:
    case KeyName::Down: return ctrl ? Edit::Ignore : Edit::Beep;
    case KeyName::PageUp:
    case KeyName::PageDown: return Edit::Beep;
    case KeyName::Left: return ctrl ? Edit::WordLeft : Edit::Left;
    case KeyName::Right: return ctrl ? Edit::WordRight : Edit::Right;
    case KeyName::Home: return ctrl ? Edit::Beep : Edit::Home;
    case KeyName::End: return ctrl ? Edit::EraseToEnd : Edit::End;
    case KeyName::Insert: return ctrl ? Edit::Ignore : Edit::ToggleInsert;
    case KeyName::Delete: return ctrl ? Edit::Ignore : Edit::Delete;
    case KeyName::BackTab: return Edit::Beep;
    default: return Edit::Ignore;
    }
}

Edit EditOf(const Key& key)
{
    switch (key.kind) {
    case KeyKind::Char: return EditOfCode(key.code);
    case KeyKind::Named: return EditOfNamed(key);
    case KeyKind::Refused: return Edit::Beep;
    case KeyKind::Break: return Edit::Break;
    case KeyKind::EndOfInput: return Edit::EndOfInput;
    }
    return Edit::Ignore;
}

bool SetsOverwrite(Edit edit)
{
    switch (edit) {
    case Edit::Left: case Edit::Right: case Edit::Home: case Edit::End:
    case Edit::WordLeft: case Edit::WordRight: case Edit::EraseToEnd: case Edit::EraseLine:
    case Edit::OverwriteOnly: return true;
    default: return false;
    }
}

bool IsWordChar(char c)
{
    const auto u = static_cast<uint8_t>(c);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// Where character `index` of the answer stands: which of the answer's rows,
// and the column.
struct AnswerCell {
    int row_index;
    int column;
};

AnswerCell CellOf(const AnswerLine& answer, size_t index)
{
    const auto first_row = static_cast<size_t>(kScreenColumns + 1 - answer.start_column);
    if (index < first_row) return {0, answer.start_column + static_cast<int>(index)};
    const size_t rest = index - first_row;
    return {1 + static_cast<int>(rest / kScreenColumns), 1 + static_cast<int>(rest % kScreenColumns)};
}

// The screen row of the answer's row `row_index`. A row not reached before
// follows the last one as a line end would: at the bottom of the text area
// (or on row 25) the area scrolls first and the answer moves up with it.
int RowOf(Console& console, AnswerLine& answer, int row_index)
{
    while (answer.rows_used <= row_index) {
        const int last = answer.rows[static_cast<size_t>(answer.rows_used - 1)];
        int next = last + 1;
        if (last >= kTextAreaRows) {
            ScrollTextArea(console.screen);
            for (int k = 0; k < answer.rows_used; ++k)
                if (answer.rows[static_cast<size_t>(k)] <= kTextAreaRows) --answer.rows[static_cast<size_t>(k)];
            next = kTextAreaRows;
        }
        answer.rows[static_cast<size_t>(answer.rows_used++)] = next;
    }
    return answer.rows[static_cast<size_t>(row_index)];
}

void WriteAnswerCell(Console& console, AnswerLine& answer, size_t index, uint8_t code)
{
    const AnswerCell cell = CellOf(answer, index);
    WriteCell(console.screen, RowOf(console, answer, cell.row_index), cell.column, code);
}

uint8_t CodeAt(const AnswerLine& answer, size_t index)
{
    return index < answer.line.size() ? static_cast<uint8_t>(answer.line[index]) : kBlank;
}

// Puts the screen cursor on the cell of the cursor index. When the cursor has
// just passed column 80 (`passed`: the character before it was written or
// moved over), the right-edge rule writes its cell, at column 1 of the next
// row, first.
void SettleCursor(Console& console, AnswerLine& answer, bool passed)
{
    const AnswerCell cell = CellOf(answer, answer.cursor);
    if (passed && answer.cursor > 0 && cell.column == 1)
        WriteAnswerCell(console, answer, answer.cursor, CodeAt(answer, answer.cursor));
    PlaceCursor(console, RowOf(console, answer, cell.row_index), cell.column);
}

// Shows the line from its first changed character on, blanks what a shorter
// line no longer covers, and settles the cursor.
void ShowChange(Console& console, AnswerLine& answer, size_t first, size_t old_length)
{
    const size_t end = std::max(answer.line.size(), old_length);
    for (size_t i = first; i < end; ++i) WriteAnswerCell(console, answer, i, CodeAt(answer, i));
    SettleCursor(console, answer, answer.cursor > first);
}

void MoveTo(Console& console, AnswerLine& answer, size_t cursor)
{
    const bool forward = cursor > answer.cursor;
    answer.cursor = cursor;
    SettleCursor(console, answer, forward);
}

// Places typed characters at the cursor, or refuses them whole with one beep.
void PlaceChars(Console& console, AnswerLine& answer, std::string_view chars)
{
    if (chars.empty()) return;
    Text& line = answer.line;
    const size_t old_length = line.size();
    const size_t reach = answer.insert ? line.size() + chars.size() : answer.cursor + chars.size();
    if (reach > kAnswerLimit) {
        SoundBell(console);
        return;
    }
    if (answer.insert)
        line.insert(answer.cursor, chars);
    else
        line.replace(answer.cursor, std::min(chars.size(), line.size() - answer.cursor), chars);
    const size_t first = answer.cursor;
    answer.cursor += chars.size();
    ShowChange(console, answer, first, old_length);
}

void PlaceRun(Console& console, AnswerLine& answer)
{
    const Text run = std::move(answer.run);
    answer.run.clear();
    PlaceChars(console, answer, run);
}

bool KeyWaiting(Console& console) { return console.keyboard->KeyWaiting(); }

// A character key: held while further keys wait, so that fast typing is placed
// in runs; placed once nothing waits.
void TypeChar(Console& console, AnswerLine& answer, uint8_t code)
{
    if (answer.run.size() == kTypeAheadLimit) PlaceRun(console, answer);
    answer.run.push_back(static_cast<char>(code));
    if (!KeyWaiting(console)) PlaceRun(console, answer);
}

void DeleteAt(Console& console, AnswerLine& answer, size_t index)
{
    const size_t old_length = answer.line.size();
    answer.line.erase(index, 1);
    ShowChange(console, answer, index, old_length);
}

void EraseFrom(Console& console, AnswerLine& answer, size_t index)
{
    const size_t old_length = answer.line.size();
    answer.line.erase(index);
    ShowChange(console, answer, index, old_length);
}

[[noreturn]] void BreakAnswer(Console& console)
{
    console.keyboard->DiscardKeys();
    EmitText(console, "*Break*");
    Present(console);
    BreakRun();
}

// Enter: the cursor to the end of the line, the cells on the way written again.
void FinishAnswer(Console& console, AnswerLine& answer)
{
    const int enter_row_index = CellOf(answer, answer.cursor).row_index;
    const size_t from = answer.cursor;
    answer.cursor = answer.line.size();
    for (size_t i = from; i < answer.line.size(); ++i) WriteAnswerCell(console, answer, i, CodeAt(answer, i));
    SettleCursor(console, answer, answer.cursor > from);
    answer.enter_row = answer.rows[static_cast<size_t>(enter_row_index)];
}

// The edits of the keys that change the line or move the cursor, one each.

void DeleteBeforeCursor(Console& console, AnswerLine& answer)
{
    if (answer.line.empty()) return;
    if (answer.cursor > 0) --answer.cursor;  // at the start it takes the character under the cursor
    DeleteAt(console, answer, answer.cursor);
}

void DeleteUnderCursor(Console& console, AnswerLine& answer)
{
    if (answer.cursor < answer.line.size()) DeleteAt(console, answer, answer.cursor);
}

// Spaces up to the next tab stop, every eighth column of the answer.
void TypeTab(Console& console, AnswerLine& answer)
{
    PlaceChars(console, answer, Text(8 - answer.cursor % 8, ' '));
}

void ToggleInsert(AnswerLine& answer) { answer.insert = !answer.insert; }

void MoveLeft(Console& console, AnswerLine& answer)
{
    if (answer.cursor > 0) MoveTo(console, answer, answer.cursor - 1);
}

// At the end of the line Right types a space.
void MoveRight(Console& console, AnswerLine& answer)
{
    if (answer.cursor < answer.line.size())
        MoveTo(console, answer, answer.cursor + 1);
    else
        PlaceChars(console, answer, " ");
}

void MoveHome(Console& console, AnswerLine& answer) { MoveTo(console, answer, 0); }

void MoveEnd(Console& console, AnswerLine& answer) { MoveTo(console, answer, answer.line.size()); }

// To the start of the word before the cursor, past what is not a word first.
void MoveWordLeft(Console& console, AnswerLine& answer)
{
    const Text& line = answer.line;
    size_t at = answer.cursor;
    while (at > 0 && !IsWordChar(line[at - 1])) --at;
    while (at > 0 && IsWordChar(line[at - 1])) --at;
    MoveTo(console, answer, at);
}

// To the start of the next word, past the rest of this one first.
void MoveWordRight(Console& console, AnswerLine& answer)
{
    const Text& line = answer.line;
    size_t at = answer.cursor;
    while (at < line.size() && IsWordChar(line[at])) ++at;
    while (at < line.size() && !IsWordChar(line[at])) ++at;
    MoveTo(console, answer, at);
}

void EraseToEnd(Console& console, AnswerLine& answer) { EraseFrom(console, answer, answer.cursor); }

void EraseLine(Console& console, AnswerLine& answer)
{
    answer.cursor = 0;
    EraseFrom(console, answer, 0);
}

void ToggleFunctionKeyLine(Console& console)
{
    console.screen.function_key_line = !console.screen.function_key_line;
}

// Acts on one key; true when it finished the answer.
bool ActOnKey(Console& console, AnswerLine& answer, const Key& key, SourceSite site)
{
    const Edit edit = EditOf(key);
    if (edit == Edit::Character) {
        TypeChar(console, answer, key.code);
        return false;
    }
    // Keys act in the order typed: what is held is placed first.
    PlaceRun(console, answer);
    if (SetsOverwrite(edit)) answer.insert = false;

    switch (edit) {
    case Edit::Enter: FinishAnswer(console, answer); return true;
    case Edit::Backspace: DeleteBeforeCursor(console, answer); break;
    case Edit::Delete: DeleteUnderCursor(console, answer); break;
    case Edit::Tab: TypeTab(console, answer); break;
    case Edit::ToggleInsert: ToggleInsert(answer); break;
    case Edit::Left: MoveLeft(console, answer); break;
    case Edit::Right: MoveRight(console, answer); break;
    case Edit::Home: MoveHome(console, answer); break;
    case Edit::End: MoveEnd(console, answer); break;
    case Edit::WordLeft: MoveWordLeft(console, answer); break;
    case Edit::WordRight: MoveWordRight(console, answer); break;
    case Edit::EraseToEnd: EraseToEnd(console, answer); break;
    case Edit::EraseLine: EraseLine(console, answer); break;
    case Edit::ToggleFunctionKeys: ToggleFunctionKeyLine(console); break;
    case Edit::Break: BreakAnswer(console);
    case Edit::EndOfInput: FailRun(Message::InputPastEndOfFile, site);
    case Edit::Beep: SoundBell(console); break;
    case Edit::Character:
    case Edit::OverwriteOnly:
    case Edit::Ignore: break;
    }
    return false;
}

}  // namespace

void EditAnswer(Console& console, AnswerLine& answer, SourceSite site)
{
    BeginOperation(console);
    ScreenState& screen = console.screen;
    // A prompt that ended in column 80 leaves the cursor past the row: the
    // answer starts at column 1 of the next row, that cell blanked.
    if (screen.column > kScreenColumns) {
        LineEnd(console);
        WriteCell(screen, screen.row, 1, kBlank);
    }
    answer = AnswerLine{};
    answer.start_column = screen.column;
    answer.rows[0] = screen.row;
    answer.rows_used = 1;
    if (!console.keyboard) FailRun(Message::InputPastEndOfFile, site);

    for (;;) {
        if (!answer.run.empty() && !KeyWaiting(console)) PlaceRun(console, answer);
        ShowCursor(console, answer.insert ? CursorShape::HalfBlock : CursorShape::Underline);
        Present(console);
        const Key key = console.keyboard->ReadKey();
        HideCursor(console);
        if (ActOnKey(console, answer, key, site)) return;
    }
}

}  // namespace talvorin
