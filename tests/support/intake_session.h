// The program itself run at a pseudo-terminal the way an operator meets it: a
// fresh folder holding the two screen images, the program started there, and
// steps that wait for each screen and answer it.
//
//   class EntryForm : public IntakeTest {};
//   TEST_F(EntryForm, OneEntry) {
//       ASSERT_TRUE(Start());
//       ASSERT_TRUE(PassTitle());
//       ASSERT_TRUE(session.FillForm({"12-15-92", "Customer One", "Gold ring", "75"}));
//       ASSERT_TRUE(session.PassConfirmation());
//       ASSERT_TRUE(session.FinishWithoutPrint());
//       EXPECT_EQ(folder.Log(), IntakeRecord({"12-15-92", "Customer One", "Gold ring", "75"}));
//   }
//
// Every step waits (never spins) and returns false with a test failure and a
// screen dump when its screen does not come, so ASSERT_TRUE can stop there.
// Steps that end a pause send a key so that a test never sits through the
// five seconds by accident.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "screenimage/image_bytes.h"
#include "support/pty_harness.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {

// A question as the program places it: the prompt at (row, column), followed by "? ".
struct Question {
    int row;
    int column;
    std::string_view prompt;

    // The column of the first answer character.
    int AnswerColumn() const { return column + static_cast<int>(prompt.size()) + 2; }
};

inline constexpr Question kDateQuestion{5, 3, "Enter the date (ie. 12-15-92 for Dec. 15, 1992)"};
inline constexpr Question kCustomerQuestion{6, 3, "What is costumer's name"};
inline constexpr Question kItemQuestion{7, 3, "What are they pawning"};
inline constexpr Question kAmountQuestion{8, 3, "How much are they pawning the product for"};
inline constexpr std::array<Question, 4> kFormQuestions{kDateQuestion, kCustomerQuestion, kItemQuestion,
                                                         kAmountQuestion};
inline constexpr Question kAnotherQuestion{20, 5, "Do you wish to add another entry (Y for YES or X to EXIT)"};
inline constexpr Question kPrintQuestion{12, 23, "Do you want to print your database"};

inline constexpr int kTitleRow = 23;
inline constexpr int kTitleColumn = 29;
inline constexpr std::string_view kPleaseWait = "Please Wait.....";
inline constexpr int kConfirmationRow = 23;
inline constexpr std::string_view kConfirmation = "Writing to TALVORIN.DAT file";
inline constexpr std::string_view kRedo = "Redo from start";
inline constexpr std::string_view kBreak = "*Break*";
inline constexpr std::string_view kKeyPrompt = "Hit any key to return to system";

inline constexpr const char* kLogName = "TALVORIN.DAT";
inline constexpr const char* kTitleImage = "BEGIN.BSV";
inline constexpr const char* kFormImage = "TALVORIN.BSV";

// The four answers of one entry, as typed (keys, without the Enter).
using Answers = std::array<std::string, 4>;

// The record line the log holds for four stored answers: each in double
// quotes, separated by commas, CR LF at the end.
std::string IntakeRecord(const Answers& stored);

// The built screen image `name` ("BEGIN.BSV", "TALVORIN.BSV") as bytes.
std::string BuiltImage(const std::string& name);

// The cells of the image source images/<name>.txt ("BEGIN", "TALVORIN").
CellBuffer ImageSourceCells(const std::string& name);

// The cells where the screen does not look like `cells` (code and attribute,
// as LooksLikePcCell judges), leaving out those `skip` names; one line each,
// at most `limit` of them.
using CellFilter = std::function<bool(int row, int column)>;
std::vector<std::string> ScreenDifferences(const PtyHarness& pty, const CellBuffer& cells,
                                           const CellFilter& skip = {}, size_t limit = 8);

// A fresh folder to run the program in, with both screen images copied in.
class IntakeFolder {
public:
    IntakeFolder();
    const std::string& path() const { return dir_.path(); }
    std::string File(const std::string& name) const { return dir_.File(name); }

    std::string LogPath() const { return File(kLogName); }
    bool HasLog() const;
    // The log's bytes; empty when there is none.
    std::string Log() const;
    void WriteLog(const std::string& bytes) const { WriteFile(LogPath(), bytes); }

private:
    TempDir dir_;
};

// The fatal report line as the program writes it: "<message> in module TALVORIN
// at address XXXX:XXXX". Gives the address of the first such line for
// `message` in `text`, if there is one.
std::optional<std::string> ReportAddress(std::string_view text, std::string_view message);

// One run of the program in a folder. The harness is public: tests look at
// cells, cursor and output through it directly.
class IntakeSession {
public:
    explicit IntakeSession(const IntakeFolder& folder) : folder_(folder) {}

    // The program run in the folder; change it (standard input, environment)
    // before Start.
    PtyOptions Options() const;
    bool Start() { return Start(Options()); }
    bool Start(const PtyOptions& options) { return pty.Start(options); }

    // The title screen is up.
    bool WaitForTitle();
    // Waits until the program sleeps in its pause (or waits for a key): a key
    // that comes before the pause has begun does not end it. The wait is seen
    // in /proc; a program that never waits fails the test.
    void WaitForPause();
    // WaitForPause, then `key`.
    void SendInPause(std::string_view key);
    // Ends the title pause with `key` (bytes as the terminal sends them) and
    // waits until the date question waits for its answer. The default F1 does
    // nothing in an answer, so the date answer starts empty.
    bool PassTitle(std::string_view key = kQuietKey);

    // `question` is on the screen and its answer waits for a key (the cursor
    // shown on the question's row).
    bool WaitForQuestion(const Question& question);
    // Sends `keys` and Enter.
    void Answer(std::string_view keys);
    // Waits for `question`, then answers it.
    bool AnswerQuestion(const Question& question, std::string_view keys);
    // Answers the four questions of the form, each when it is asked, and waits
    // for the confirmation line.
    bool FillForm(const Answers& answers);

    // The confirmation line is on row 23.
    bool WaitForConfirmation();
    // Ends the confirmation pause with `key` and waits for the "another entry" question.
    bool PassConfirmation(std::string_view key = kQuietKey);
    // From the "another entry" question: X, then N; the run must end with status 0.
    bool FinishWithoutPrint();

    // The closing key prompt of a fatal or a break end is up.
    bool WaitForKeyPrompt();
    // Answers the key prompt: the prompt drops keys that come during its short
    // delay, so `key` is sent once the program waits for it (seen in /proc).
    // The exit status, Running when it never ends.
    ExitStatus PressKeyToEnd(std::string_view key = " ");

    // The screen as text, for failure messages and searches.
    std::string Screen() const { return pty.ScreenText(); }

    // F1: ends a pause and does nothing in an answer.
    static constexpr std::string_view kQuietKey = "\x1bOP";

    PtyHarness pty;

private:
    const IntakeFolder& folder_;
};

// Whether the terminal is as the program found it: the same modes and the
// cursor shown.
::testing::AssertionResult TerminalGivenBack(const PtyHarness& pty);

// The usual test: one folder, one run in it.
class IntakeTest : public ::testing::Test {
protected:
    bool Start() { return session.Start(); }
    bool Start(const PtyOptions& options) { return session.Start(options); }
    bool PassTitle(std::string_view key = IntakeSession::kQuietKey) { return session.PassTitle(key); }
    PtyHarness& pty() { return session.pty; }

    IntakeFolder folder;
    IntakeSession session{folder};
};

}  // namespace talvorin::testing
