// One run of the program in a pseudo-terminal of its own, in a fresh folder
// that holds the two screen images, with the steps an operator takes: pass
// the title, fill in an entry, answer the closing questions.
//
//   IntakeRun run;
//   ASSERT_TRUE(run.Start());
//   ASSERT_TRUE(run.FillEntry({"12-15-92", "Ann", "ring", "20"}));
//   run.pty().Send("X");  // ends the confirmation pause, first key of the answer
#pragma once

#include <string>
#include <vector>

#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace talvorin::testing {

inline constexpr char kPleaseWait[] = "Please Wait.....";
inline constexpr char kDatePrompt[] = "Enter the date (ie. 12-15-92 for Dec. 15, 1992)? ";
inline constexpr char kCustomerPrompt[] = "What is costumer's name? ";
inline constexpr char kItemPrompt[] = "What are they pawning? ";
inline constexpr char kAmountPrompt[] = "How much are they pawning the product for? ";
inline constexpr char kConfirmation[] = "Writing to TALVORIN.DAT file";
inline constexpr char kAnotherPrompt[] = "Do you wish to add another entry (Y for YES or X to EXIT)? ";
inline constexpr char kPrintPrompt[] = "Do you want to print your database? ";
inline constexpr char kKeyPrompt[] = "Hit any key to return to system";

inline constexpr int kAnotherRow = 20;
inline constexpr int kAnotherColumn = 5;
inline constexpr int kPrintRow = 12;
inline constexpr int kPrintColumn = 23;

// The four answers of one entry, as typed (UTF-8 as the terminal sends it).
struct EntryAnswers {
    std::string date;
    std::string customer;
    std::string item;
    std::string amount;
};

// The intake record the log holds for answers of plain ASCII.
std::string RecordLine(const EntryAnswers& answers);

class IntakeRun {
public:
    IntakeRun();

    TempDir& dir() { return dir_; }
    PtyHarness& pty() { return pty_; }
    std::string LogPath() const { return dir_.File("TALVORIN.DAT"); }
    std::string Log() const { return ReadFile(LogPath()); }

    // The options for the program in this run's folder; add to them and pass
    // them to Start.
    PtyOptions Options() const;
    bool Start() { return Start(Options()); }
    bool Start(const PtyOptions& options);

    bool WaitForTitle();
    // Types the four answers (the first key ends the title pause when the
    // title is still up), each once its question stands on its row, and waits
    // for the confirmation line. The pause is left running: the next key sent
    // ends it and starts the answer to the "another entry" question.
    bool FillEntry(const EntryAnswers& answers);
    // The "another entry" question on row 20, with `typed` after it.
    bool WaitForAnother(const std::string& typed = "");
    // The print question on row 12 of a cleared screen, with `typed` after it.
    bool WaitForPrintQuestion(const std::string& typed = "");
    // From the confirmation line on: X to the first question, then the print
    // question up and waiting.
    bool GoToPrintQuestion();

private:
    TempDir dir_;
    PtyHarness pty_;
};

// A folder with an executable shell script of the name `name` in it: put
// first on PATH, it stands in for the system's command of that name.
class StandInCommand {
public:
    StandInCommand(const std::string& name, const std::string& script_body);
    const std::string& folder() const { return dir_.path(); }
    // PATH with this folder first, then the usual one.
    std::string PathValue() const;

private:
    TempDir dir_;
};

}  // namespace talvorin::testing
