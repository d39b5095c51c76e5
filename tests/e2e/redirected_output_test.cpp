// Standard output redirected away from the terminal: what an entry and a fatal
// end write there comes whole, a line (or a question waiting for its answer)
// to a write, never a byte at a time. Standard output is a packet socket here,
// so that every write the program makes is read back as one packet.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/intake_session.h"

namespace talvorin::testing {
namespace {

std::string Joined(const std::vector<std::string>& writes)
{
    std::string all;
    for (const std::string& piece : writes) all += piece;
    return all;
}

// A packet socket for the program's standard output, and a thread that keeps
// every packet (every write) until the program and all it started are gone.
class WriteRecorder {
public:
    WriteRecorder()
    {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        mine_ = ends[0];
        program_end_ = ends[1];
        reader_ = std::thread([this] {
            std::vector<char> buffer(1 << 16);
            for (;;) {
                const ssize_t n = recv(mine_, buffer.data(), buffer.size(), 0);
                const std::lock_guard<std::mutex> lock(mutex_);
                if (n <= 0) {
                    ended_ = true;
                    arrived_.notify_all();
                    return;
                }
                writes_.emplace_back(buffer.data(), static_cast<size_t>(n));
                arrived_.notify_all();
            }
        });
    }
    ~WriteRecorder()
    {
        ReleaseProgramEnd();
        if (reader_.joinable()) reader_.join();
        close(mine_);
    }
    WriteRecorder(const WriteRecorder&) = delete;
    WriteRecorder& operator=(const WriteRecorder&) = delete;

    int program_end() const { return program_end_; }
    // Once the program has it: then its end alone keeps the socket open.
    void ReleaseProgramEnd()
    {
        if (program_end_ >= 0) close(program_end_);
        program_end_ = -1;
    }
    // Waits until `text` has come (false, with a test failure, when it does not).
    bool WaitForText(const std::string& text)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto seen = [&] { return Joined(writes_).find(text) != std::string::npos; };
        if (arrived_.wait_for(lock, std::chrono::milliseconds(kDefaultWaitMs), [&] { return seen() || ended_; }) &&
            seen())
            return true;
        ADD_FAILURE() << "\"" << text << "\" never came; came: " << Printable(Joined(writes_));
        return false;
    }

    // Every write, in order; call once the program has ended.
    const std::vector<std::string>& Writes()
    {
        ReleaseProgramEnd();
        if (reader_.joinable()) reader_.join();
        return writes_;
    }

private:
    int mine_ = -1;
    int program_end_ = -1;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> writes_;
    bool ended_ = false;
    std::thread reader_;
};

bool EndsWith(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Each write ends a line, or is a question that waits for its answer.
void ExpectWholeLines(const std::vector<std::string>& writes)
{
    for (const std::string& piece : writes)
        EXPECT_TRUE(EndsWith(piece, "\r\n") || EndsWith(piece, "? ")) << "a write of " << Printable(piece);
}

class RedirectedOutput : public ::testing::Test {
protected:
    bool Start(PtyOptions options)
    {
        const bool started = session.Start(options.StdoutToDescriptor(recorder.program_end()));
        recorder.ReleaseProgramEnd();
        return started;
    }

    // Declared first, so that the run ends (and the socket with it) before the recorder is waited for.
    WriteRecorder recorder;
    IntakeFolder folder;
    IntakeSession session{folder};
};

TEST_F(RedirectedOutput, AnEntryIsWrittenALineAtATime)
{
    WriteFile(folder.File("answers.txt"), "12-15-92\r\nCustomer One\r\nGold ring\r\n75\r\nX\r\nN\r\n");
    ASSERT_TRUE(Start(session.Options().StdinFrom("answers.txt")));
    // The pauses are ended from the terminal once their lines have come.
    ASSERT_TRUE(recorder.WaitForText(std::string(kPleaseWait)));
    session.SendInPause(IntakeSession::kQuietKey);
    ASSERT_TRUE(recorder.WaitForText(std::string(kConfirmation)));
    session.SendInPause(IntakeSession::kQuietKey);
    ASSERT_EQ(session.pty.WaitForExit(), ExitStatus::Code(0));

    std::string expected = std::string(kPleaseWait) + "\r\n";
    for (const Question& question : kFormQuestions) expected += std::string(question.prompt) + "? \r\n";
    expected += std::string(kConfirmation) + "\r\n" + std::string(36, ' ') + "\r\n";
    expected += std::string(kAnotherQuestion.prompt) + "? \r\n" + std::string(kPrintQuestion.prompt) + "? \r\n";
    const std::vector<std::string>& writes = recorder.Writes();
    EXPECT_EQ(Printable(Joined(writes)), Printable(expected));
    ExpectWholeLines(writes);
}

TEST_F(RedirectedOutput, TheFatalReportIsOneWrite)
{
    std::filesystem::remove(folder.File(kTitleImage));
    ASSERT_TRUE(Start(session.Options()));
    ASSERT_EQ(session.pty.WaitForExit(), ExitStatus::Code(0));
    const std::vector<std::string>& writes = recorder.Writes();
    ASSERT_EQ(writes.size(), 1u) << Printable(Joined(writes));
    EXPECT_TRUE(ReportAddress(writes[0], "File not found").has_value()) << Printable(writes[0]);
    EXPECT_TRUE(EndsWith(writes[0], "\r\n"));
    EXPECT_EQ(writes[0].rfind("\r\n", 0), 0u) << "begins with a line end";
}

}  // namespace
}  // namespace talvorin::testing
