// The title, entry form and closing screens, and the cycle from one to the next.
#include "flow/screens.h"

#include "console/answer_rules.h"
#include "console/ask_question.h"
#include "log/intake_log.h"
#include "system/command.h"

namespace talvorin {

namespace {

constexpr int kPauseSeconds = 5;
constexpr int kYellow = 14;
constexpr int kBrightWhite = 15;
constexpr int kBrightWhiteBlinking = 31;
constexpr int kBlack = 0;

// Moves to (row, column), sets the colour and asks. The caller's site tells
// the questions apart in a fatal report.
Text AskAt(Console& console, int row, int column, int colour, std::string_view prompt,
           SourceSite site = SourceSite::current())
{
    MoveCursor(console, row, column);
    SetForeground(console, colour);
    return AskQuestion(console, prompt, site);
}

// An answer that selects nothing is asked again at the same place; the rows
// from the question down to the bottom of the text area (where a long answer
// or "Redo from start" may have run) are blanked first, so the new answer
// reads clean. Both questions stand where the screens leave those rows free.
void EraseQuestion(Console& console, int row, int column)
{
    MoveCursor(console, row, column);
    SetForeground(console, kBlack);
    const int cells = (kTextAreaRows - row + 1) * kScreenColumns - (column - 1);
    PrintText(console, Text(static_cast<size_t>(cells), ' '));
}

// Asks a closing question until the answer is one of the two letters; gives
// back the letter.
char AskClosing(Console& console, int row, int column, std::string_view prompt, char first, char second,
                SourceSite site = SourceSite::current())
{
    for (;;) {
        const Text answer = UpperCase(AskAt(console, row, column, kBrightWhite, prompt, site));
        if (SameText(answer, Text(1, first))) return first;
        if (SameText(answer, Text(1, second))) return second;
        EraseQuestion(console, row, column);
    }
}

}  // namespace

NextScreen ShowTitle(Console& console)
{
    ClearScreen(console);
    LoadScreenImage(console, "BEGIN.BSV");
    MoveCursor(console, 23, 29);
    SetForeground(console, kBrightWhiteBlinking);
    PrintLine(console, "Please Wait.....");
    TimedPause(console, kPauseSeconds);
    return NextScreen::EntryForm;
}

NextScreen EntryForm(Console& console)
{
    ClearScreen(console);
    LoadScreenImage(console, "TALVORIN.BSV");

    IntakeRecord record;
    record.date = AskAt(console, 5, 3, kYellow, "Enter the date (ie. 12-15-92 for Dec. 15, 1992)");
    record.customer = AskAt(console, 6, 3, kYellow, "What is costumer's name");
    record.item = AskAt(console, 7, 3, kYellow, "What are they pawning");
    record.amount = AskAt(console, 8, 3, kYellow, "How much are they pawning the product for");

    AppendIntakeRecord(record);

    MoveCursor(console, 23, 1);
    SetForeground(console, kBrightWhiteBlinking);
    PrintLine(console, "Writing to TALVORIN.DAT file");
    TimedPause(console, kPauseSeconds);

    MoveCursor(console, 23, 1);
    SetForeground(console, kBlack);
    PrintLine(console, Text(36, ' '));
    return NextScreen::AskAnother;
}

NextScreen AskAnother(Console& console)
{
    const char choice =
        AskClosing(console, 20, 5, "Do you wish to add another entry (Y for YES or X to EXIT)", 'Y', 'X');
    return choice == 'Y' ? NextScreen::EntryForm : NextScreen::AskPrint;
}

NextScreen AskPrint(Console& console)
{
    ClearScreen(console);
    const char choice = AskClosing(console, 12, 23, "Do you want to print your database", 'Y', 'N');
    return choice == 'Y' ? NextScreen::PrintLog : NextScreen::EndWithoutPrint;
}

NextScreen PrintLog(Console& console)
{
    RunSystemCommand(console, "PRINT TALVORIN.DAT");
    return NextScreen::EndRun;
}

NextScreen EndWithoutPrint(Console& console)
{
    ClearScreen(console);
    return NextScreen::EndRun;
}

void RunIntake(Console& console)
{
    NextScreen next = ShowTitle(console);
    while (next != NextScreen::EndRun) {
        switch (next) {
        case NextScreen::EntryForm: next = EntryForm(console); break;
        case NextScreen::AskAnother: next = AskAnother(console); break;
        case NextScreen::AskPrint: next = AskPrint(console); break;
        case NextScreen::PrintLog: next = PrintLog(console); break;
        case NextScreen::EndWithoutPrint: next = EndWithoutPrint(console); break;
        case NextScreen::EndRun: break;
        }
    }
}

}  // namespace talvorin
