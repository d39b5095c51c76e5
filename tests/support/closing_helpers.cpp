#include "support/closing_helpers.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace talvorin::testing {

namespace {

void CopyImage(const TempDir& dir, const char* name)
{
    std::filesystem::copy_file(std::string(TALVORIN_BUILD_DIR) + "/" + name, dir.File(name),
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace

std::string RecordLine(const EntryAnswers& answers)
{
    return "\"" + answers.date + "\",\"" + answers.customer + "\",\"" + answers.item + "\",\"" + answers.amount +
           "\"\r\n";
}

IntakeRun::IntakeRun()
{
    CopyImage(dir_, "BEGIN.BSV");
    CopyImage(dir_, "TALVORIN.BSV");
}

PtyOptions IntakeRun::Options() const { return PtyOptions::Run({ProgramPath()}).In(dir_.path()); }

bool IntakeRun::Start(const PtyOptions& options) { return pty_.Start(options); }

bool IntakeRun::WaitForTitle() { return pty_.WaitForText(23, 29, kPleaseWait); }

bool IntakeRun::FillEntry(const EntryAnswers& answers)
{
    const std::pair<const char*, const std::string*> steps[] = {
        {kDatePrompt, &answers.date},
        {kCustomerPrompt, &answers.customer},
        {kItemPrompt, &answers.item},
        {kAmountPrompt, &answers.amount},
    };
    int row = 5;
    for (const auto& [prompt, answer] : steps) {
        if (row == 5) {
            // The first key may have to end the title pause: it is sent before
            // the question shows.
            pty_.Send(*answer + "\r");
            if (!pty_.WaitForText(row, 3, std::string(prompt) + *answer)) return false;
        } else {
            if (!pty_.WaitForText(row, 3, prompt)) return false;
            pty_.Send(*answer + "\r");
        }
        ++row;
    }
    return pty_.WaitForText(23, 1, kConfirmation);
}

bool IntakeRun::WaitForAnother(const std::string& typed)
{
    return pty_.WaitForText(kAnotherRow, kAnotherColumn, std::string(kAnotherPrompt) + typed);
}

bool IntakeRun::WaitForPrintQuestion(const std::string& typed)
{
    return pty_.WaitForText(kPrintRow, kPrintColumn, std::string(kPrintPrompt) + typed);
}

bool IntakeRun::GoToPrintQuestion()
{
    pty_.Send("X\r");
    return WaitForPrintQuestion();
}

StandInCommand::StandInCommand(const std::string& name, const std::string& script_body)
{
    const std::string path = dir_.File(name);
    WriteFile(path, "#!/bin/sh\n" + script_body + "\n");
    chmod(path.c_str(), 0755);
}

std::string StandInCommand::PathValue() const
{
    const char* path = std::getenv("PATH");
    return dir_.path() + ":" + TALVORIN_BUILD_DIR + ":" + (path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
}

}  // namespace talvorin::testing
