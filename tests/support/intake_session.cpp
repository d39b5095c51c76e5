// The program run at a pseudo-terminal with its images, and the steps that answer its screens.
#include "support/intake_session.h"

#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "screenimage/image_source.h"

namespace talvorin::testing {

std::string IntakeRecord(const Answers& stored)
{
    std::string line;
    for (size_t i = 0; i < stored.size(); ++i) {
        if (i > 0) line += ',';
        line += '"' + stored[i] + '"';
    }
    return line + "\r\n";
}

std::string BuiltImage(const std::string& name) { return ReadFile(std::string(TALVORIN_BUILD_DIR) + "/" + name); }

CellBuffer ImageSourceCells(const std::string& name)
{
    CellBuffer cells{};
    std::string problem;
    if (!ReadImageSourceFile(std::string(TALVORIN_SOURCE_DIR) + "/images/" + name + ".txt", cells, problem))
        ADD_FAILURE() << problem;
    return cells;
}

std::vector<std::string> ScreenDifferences(const PtyHarness& pty, const CellBuffer& cells, const CellFilter& skip,
                                           size_t limit)
{
    std::vector<std::string> out;
    for (int row = 1; row <= 25 && out.size() < limit; ++row) {
        for (int column = 1; column <= 80 && out.size() < limit; ++column) {
            if (skip && skip(row, column)) continue;
            const size_t k = static_cast<size_t>((row - 1) * 80 + (column - 1));
            const uint8_t code = cells[2 * k];
            const uint8_t attribute = cells[2 * k + 1];
            const ScreenCell got = pty.Cell(row, column);
            if (LooksLikePcCell(got, code, attribute)) continue;
            char line[160];
            std::snprintf(line, sizeof line, "row %d column %d: want code %d attribute %#04x, got %s (PC attribute %d)",
                          row, column, code, attribute, got.Utf8().c_str(), PcAttributeOf(got));
            out.push_back(line);
        }
    }
    return out;
}

IntakeFolder::IntakeFolder()
{
    for (const char* image : {kTitleImage, kFormImage}) {
        const std::string bytes = BuiltImage(image);
        if (bytes.empty()) ADD_FAILURE() << "no built image " << image << " in " << TALVORIN_BUILD_DIR;
        WriteFile(File(image), bytes);
    }
}

bool IntakeFolder::HasLog() const
{
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(LogPath(), ignored));
}

std::string IntakeFolder::Log() const { return HasLog() ? ReadFile(LogPath()) : std::string(); }

std::optional<std::string> ReportAddress(std::string_view text, std::string_view message)
{
    std::string escaped;
    for (const char c : message) {
        if (std::string_view("\\^$.|?*+()[]{}/").find(c) != std::string_view::npos) escaped += '\\';
        escaped += c;
    }
    const std::regex line(escaped + " in module TALVORIN at address ([0-9A-F]{4}:[0-9A-F]{4})");
    std::match_results<std::string_view::const_iterator> found;
    if (!std::regex_search(text.begin(), text.end(), found, line)) return std::nullopt;
    return found[1].str();
}

PtyOptions IntakeSession::Options() const { return PtyOptions::Run({ProgramPath()}).In(folder_.path()); }

bool IntakeSession::WaitForTitle() { return pty.WaitForText(kTitleRow, kTitleColumn, kPleaseWait); }

namespace {

// Whether the process has ended, without reaping it (the harness does that).
bool HasEnded(pid_t pid)
{
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR) return true;
    }
    return info.si_pid == pid;
}

// Whether the process sleeps in poll or select, as a pause and a key wait do:
// by the kernel function it sleeps in, or where that is hidden, by the system
// call it is in.
bool WaitsInPoll(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string where = ReadFile(proc + "/wchan");
    if (where.find("poll") != std::string::npos || where.find("select") != std::string::npos) return true;
    std::istringstream call(ReadFile(proc + "/syscall"));
    long number = -1;
    if (!(call >> number)) return false;
    for (const long waiting : {static_cast<long>(SYS_ppoll), static_cast<long>(SYS_pselect6)})
        if (number == waiting) return true;
#ifdef SYS_poll
    if (number == SYS_poll || number == SYS_select) return true;
#endif
    return false;
}

// The fields of /proc/<pid>/stat after the command's name, the state first;
// empty once the process has gone.
std::vector<std::string> StatFields(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t name_end = stat.rfind(')');
    std::vector<std::string> fields;
    if (name_end == std::string::npos) return fields;
    std::istringstream rest(stat.substr(name_end + 1));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

// Whether the program sleeps in poll: `leader` itself, or a process of the
// terminal's foreground group, where `leader` is a shell that runs the program.
bool ProgramWaitsInPoll(pid_t leader)
{
    if (WaitsInPoll(leader)) return true;
    const std::vector<std::string> own = StatFields(leader);
    if (own.size() < 6) return false;
    const std::string& foreground = own[5];  // state, ppid, pgrp, session, tty, foreground group
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        const std::vector<std::string> fields = StatFields(pid);
        if (fields.size() > 2 && fields[2] == foreground && WaitsInPoll(pid)) return true;
    }
    return false;
}

}  // namespace

void IntakeSession::WaitForPause()
{
    pty.WaitUntil([&] { return HasEnded(pty.pid()) || ProgramWaitsInPoll(pty.pid()); }, "the program waiting in poll");
}

void IntakeSession::SendInPause(std::string_view key)
{
    WaitForPause();
    pty.Send(key);
}

bool IntakeSession::PassTitle(std::string_view key)
{
    if (!WaitForTitle()) return false;
    SendInPause(key);
    return WaitForQuestion(kDateQuestion);
}

bool IntakeSession::WaitForQuestion(const Question& question)
{
    const std::string text = std::string(question.prompt) + "? ";
    return pty.WaitUntil(
        [&] {
            const CursorState cursor = pty.Cursor();
            return pty.terminal().TextAt(question.row, question.column, text) && cursor.visible &&
                   cursor.row >= question.row && cursor.row <= question.row + 4 &&
                   (cursor.row > question.row || cursor.column >= question.AnswerColumn());
        },
        "the question \"" + text + "\" at row " + std::to_string(question.row) + ", column " +
            std::to_string(question.column) + " waiting for its answer");
}

void IntakeSession::Answer(std::string_view keys)
{
    pty.Send(keys);
    pty.Send("\r");
}

bool IntakeSession::AnswerQuestion(const Question& question, std::string_view keys)
{
    if (!WaitForQuestion(question)) return false;
    Answer(keys);
    return true;
}

bool IntakeSession::FillForm(const Answers& answers)
{
    for (size_t i = 0; i < answers.size(); ++i) {
        if (!AnswerQuestion(kFormQuestions[i], answers[i])) return false;
    }
    return WaitForConfirmation();
}

bool IntakeSession::WaitForConfirmation() { return pty.WaitForText(kConfirmationRow, 1, kConfirmation); }

bool IntakeSession::PassConfirmation(std::string_view key)
{
    if (!WaitForConfirmation()) return false;
    SendInPause(key);
    return WaitForQuestion(kAnotherQuestion);
}

bool IntakeSession::FinishWithoutPrint()
{
    if (!AnswerQuestion(kAnotherQuestion, "X")) return false;
    if (!AnswerQuestion(kPrintQuestion, "N")) return false;
    const ExitStatus status = pty.WaitForExit();
    if (status == ExitStatus::Code(0)) return true;
    ADD_FAILURE() << "the run ended: " << status.Describe() << "\n" << pty.Dump();
    return false;
}

bool IntakeSession::WaitForKeyPrompt() { return pty.WaitForTextAnywhere(kKeyPrompt); }

ExitStatus IntakeSession::PressKeyToEnd(std::string_view key)
{
    // The key goes once the program waits for it in poll (its short delay
    // before is a sleep, and drops what comes then), and again only if it is
    // still waiting long after. A key sent once the terminal's modes are back
    // would only be echoed by the terminal; one sent while the program waits
    // arrives in raw mode, and the program's restoring comes after it.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kDefaultWaitMs);
    auto next_send = Clock::now();
    while (Clock::now() < deadline && !HasEnded(pty.pid()) && !SameModes(pty.SlaveModes(), pty.StartModes())) {
        if (Clock::now() >= next_send && ProgramWaitsInPoll(pty.pid())) {
            pty.Send(key);
            next_send = Clock::now() + std::chrono::milliseconds(2000);
        }
        pty.Pump(20);
    }
    return pty.WaitForExit();
}

::testing::AssertionResult TerminalGivenBack(const PtyHarness& pty)
{
    if (!SameModes(pty.SlaveModes(), pty.StartModes()))
        return ::testing::AssertionFailure() << "terminal modes now " << DescribeModes(pty.SlaveModes())
                                             << "\nat start " << DescribeModes(pty.StartModes());
    if (!pty.Cursor().visible) return ::testing::AssertionFailure() << "the cursor is left hidden";
    // The shape the terminal had before the program ran.
    const CursorState& start = pty.StartCursor();
    if (pty.Cursor().shape != start.shape || pty.Cursor().blinking != start.blinking)
        return ::testing::AssertionFailure() << "the cursor is left as " << CursorLookName(pty.Cursor().shape)
                                             << (pty.Cursor().blinking ? ", blinking" : ", steady") << "; at start "
                                             << CursorLookName(start.shape) << (start.blinking ? ", blinking" : ", steady");
    return ::testing::AssertionSuccess();
}

}  // namespace talvorin::testing
