// The real keyboard on a real pseudo-terminal and on real pipes: keys in the
// order typed, the timed pause's wait for a new press, break, end of input.
#include "terminal/terminal_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/signals.h"
#include "support/test_keys.h"

namespace talvorin {

namespace {

using namespace test_keys;

constexpr int64_t kMs = 1'000'000;

void WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<size_t>(n);
    }
}

// Waits (without reading) until `fd` has input; the pty passes bytes on asynchronously.
bool AwaitReadable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 5000) == 1;
}

Keys ReadKeys(Keyboard& keyboard, size_t count)
{
    Keys keys;
    while (keys.size() < count) keys.push_back(keyboard.ReadKey());
    return keys;
}

// A pause of `length_ns` that nothing ends: it returns false, and not before its deadline.
::testing::AssertionResult PauseRunsItsLength(Keyboard& keyboard, int64_t length_ns)
{
    const int64_t deadline = MonotonicNanos() + length_ns;
    if (keyboard.WaitForPress(deadline)) return ::testing::AssertionFailure() << "a press ended the pause";
    const int64_t now = MonotonicNanos();
    if (now < deadline) return ::testing::AssertionFailure() << "ended " << (deadline - now) << " ns early";
    return ::testing::AssertionSuccess();
}

// Whether the thread `tid` of this process sleeps in poll.
bool SleepsInPoll(pid_t tid)
{
    std::ifstream wchan("/proc/self/task/" + std::to_string(tid) + "/wchan");
    std::string where;
    std::getline(wchan, where);
    return where.find("poll") != std::string::npos;
}

// Runs `action` on another thread once the thread that made it sleeps in poll
// and `ready` holds: the wait under test has begun and taken what came before.
// Unacted when the wait ends first (the object's end).
class WhenWaiting {
public:
    explicit WhenWaiting(std::function<void()> action, std::function<bool()> ready = [] { return true; })
        : thread_([this, action = std::move(action), ready = std::move(ready)] {
              while (!done_ && !(ready() && SleepsInPoll(waiting_))) poll(nullptr, 0, 1);
              if (!done_) action();
          })
    {
    }
    ~WhenWaiting()
    {
        done_ = true;
        thread_.join();
    }
    WhenWaiting(const WhenWaiting&) = delete;
    WhenWaiting& operator=(const WhenWaiting&) = delete;

private:
    const pid_t waiting_ = gettid();
    std::atomic<bool> done_{false};
    std::thread thread_;
};

void ClearSignals()
{
    TakeBreakSignal();
    TakeResizeSignal();
    DrainSignalWake();
}

// A keyboard on the slave side of a pseudo-terminal in raw mode; the test
// types on the master side.
class PtyKeyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallSignalHandlers();
        ClearSignals();
        setenv("TERM", "xterm-256color", 1);
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        termios modes{};
        ASSERT_EQ(tcgetattr(slave_, &modes), 0);
        cfmakeraw(&modes);
        ASSERT_EQ(tcsetattr(slave_, TCSANOW, &modes), 0);
        keyboard_ = std::make_unique<TerminalKeyboard>(slave_, true, -1, [this] { ++wakes_; });
    }

    void TearDown() override
    {
        keyboard_.reset();
        CloseMaster();
        if (slave_ >= 0) close(slave_);
        ClearSignals();
    }

    void Type(const std::string& bytes) { WriteAll(master_, bytes); }

    // Types `bytes` and waits until the keyboard's terminal has them, unread.
    void TypeAndAwait(const std::string& bytes)
    {
        Type(bytes);
        ASSERT_TRUE(AwaitReadable(slave_));
    }

    // The keys typed so far: a mark is typed after them and the keys are read
    // up to it, so that a missing key fails the test instead of hanging it.
    Keys ReadTyped()
    {
        Type("\x01");
        Keys keys;
        for (Key key = keyboard_->ReadKey(); key != Ch(1) && keys.size() < 32; key = keyboard_->ReadKey()) {
            keys.push_back(key);
        }
        return keys;
    }

    void CloseMaster()
    {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

    int master_ = -1;
    int slave_ = -1;
    int wakes_ = 0;
    std::unique_ptr<TerminalKeyboard> keyboard_;
};

TEST_F(PtyKeyboard, ReadsKeysInTheOrderTyped)
{
    EXPECT_FALSE(keyboard_->KeyWaiting());
    TypeAndAwait("a\x1b[A\x7f\xc3\xa9\x1b[1;5D\r");
    EXPECT_TRUE(keyboard_->KeyWaiting());
    EXPECT_EQ(ReadTyped(), (Keys{Ch('a'), Key::Named(KeyName::Up), Ch(8), Ch(0x82),
                                             Key::Named(KeyName::Left, kModCtrl), Ch(13)}));
    EXPECT_FALSE(keyboard_->KeyWaiting());
}

TEST_F(PtyKeyboard, LoneEscBecomesEscAfterTheTimeout)
{
    // An Esc some time before a letter is not Alt with it; together they are.
    TypeAndAwait("\x1b");
    EXPECT_FALSE(keyboard_->KeyWaiting());  // still waiting to see what follows
    EXPECT_EQ(keyboard_->ReadKey(), Ch(27));
    TypeAndAwait("a");
    EXPECT_EQ(keyboard_->ReadKey(), Ch('a'));
    TypeAndAwait("\x1b" "a");
    EXPECT_EQ(keyboard_->ReadKey(), Key::AltChar('a'));
}

// Keys waiting when the pause begins, read in or not, do not end it; they stay.
TEST_F(PtyKeyboard, KeysTypedBeforeThePauseDoNotEndIt)
{
    for (const bool read_in : {false, true}) {
        SCOPED_TRACE(read_in ? "read into the queue" : "unread");
        TypeAndAwait("ab");
        if (read_in) {
            ASSERT_TRUE(keyboard_->KeyWaiting());
        }
        EXPECT_TRUE(PauseRunsItsLength(*keyboard_, 200 * kMs));
        EXPECT_EQ(ReadTyped(), (Keys{Ch('a'), Ch('b')}));
    }
}

TEST_F(PtyKeyboard, KeyTypedDuringThePauseEndsItAndStaysQueued)
{
    TypeAndAwait("a");
    {
        WhenWaiting typing([this] { Type("b\x1bOP"); });
        EXPECT_TRUE(keyboard_->WaitForPress(MonotonicNanos() + 20'000 * kMs));
    }
    EXPECT_EQ(ReadTyped(), (Keys{Ch('a'), Ch('b'), Key::FunctionKey(1)}));

    // Without a deadline only the press ends it.
    {
        WhenWaiting typing([this] { Type("z"); });
        EXPECT_TRUE(keyboard_->WaitForPress(-1));
    }
    EXPECT_EQ(ReadTyped(), Keys{Ch('z')});
}

// An Esc alone before the pause turns into the Esc key during it: no press
// that ends the pause, and not Alt with the key after it.
TEST_F(PtyKeyboard, PendingEscEndsDuringThePauseAsTheEscKey)
{
    TypeAndAwait("\x1b");
    EXPECT_TRUE(PauseRunsItsLength(*keyboard_, 10 * kLoneEscTimeoutNs));
    TypeAndAwait("x");
    EXPECT_EQ(ReadTyped(), (Keys{Ch(27), Ch('x')}));
}

TEST_F(PtyKeyboard, PauseRunsToItsDeadline)
{
    EXPECT_TRUE(PauseRunsItsLength(*keyboard_, 300 * kMs));
    EXPECT_FALSE(keyboard_->KeyWaiting());
}

// A resize wakes the wait (the display repaints) but does not end the pause.
TEST_F(PtyKeyboard, ResizeDuringThePauseDoesNotEndIt)
{
    {
        WhenWaiting resize([] { kill(getpid(), SIGWINCH); });
        EXPECT_TRUE(PauseRunsItsLength(*keyboard_, 1000 * kMs));
    }
    EXPECT_GE(wakes_, 1);
}

// Ctrl+Break during the pause ends it; the break stays pending and comes after
// the keys already typed.
TEST_F(PtyKeyboard, BreakEndsThePauseAndFollowsTheQueuedKeys)
{
    for (const int64_t deadline : {MonotonicNanos() + 20'000 * kMs, int64_t{-1}}) {
        TypeAndAwait("q");
        {
            WhenWaiting interrupt([] { kill(getpid(), SIGINT); });
            EXPECT_TRUE(keyboard_->WaitForPress(deadline));
        }
        EXPECT_TRUE(PeekBreakSignal());
        // No marker key after the break here: a key the terminal holds when the
        // break is acted on counts as typed before it.
        EXPECT_EQ(keyboard_->ReadKey(), Ch('q'));
        EXPECT_EQ(keyboard_->ReadKey(), kBreakKey);
        EXPECT_FALSE(PeekBreakSignal());
    }
}

TEST_F(PtyKeyboard, BreakWhileReadingAKey)
{
    WhenWaiting interrupt([] { kill(getpid(), SIGINT); });
    EXPECT_EQ(keyboard_->ReadKey(), kBreakKey);
}

TEST_F(PtyKeyboard, ClosedTerminalEndsTheInputForGood)
{
    TypeAndAwait("z\x1b");
    ASSERT_TRUE(keyboard_->KeyWaiting());
    CloseMaster();
    // Keys are read one byte at a time; what the terminal still held when it
    // went away (the Esc) goes with it.
    EXPECT_EQ(ReadKeys(*keyboard_, 4), (Keys{Ch('z'), kEndOfInput, kEndOfInput, kEndOfInput}));
    EXPECT_TRUE(keyboard_->KeyWaiting());
    // A pause can no longer be ended by a key: it runs to its deadline, or
    // returns at once when it has none.
    EXPECT_TRUE(PauseRunsItsLength(*keyboard_, 100 * kMs));
    EXPECT_TRUE(keyboard_->WaitForPress(-1));
    EXPECT_EQ(keyboard_->ReadKey(), kEndOfInput);
}

TEST_F(PtyKeyboard, TerminalClosedDuringThePauseEndsIt)
{
    {
        WhenWaiting hang_up([this] { CloseMaster(); });
        EXPECT_TRUE(keyboard_->WaitForPress(-1));
    }
    EXPECT_EQ(keyboard_->ReadKey(), kEndOfInput);
}

TEST_F(PtyKeyboard, DiscardKeysDropsQueuedAndUnreadInput)
{
    TypeAndAwait("abc");
    ASSERT_TRUE(keyboard_->KeyWaiting());
    TypeAndAwait("de\x1b[");  // unread, with a sequence begun
    keyboard_->DiscardKeys();
    EXPECT_FALSE(keyboard_->KeyWaiting());
    Type("g");
    EXPECT_EQ(ReadTyped(), Keys{Ch('g')});
}

// The position report of the query waited for comes among typed keys: the
// keys stay in their order, the answers are no keys, and once the attributes
// answer is in, the same shape of sequence is xterm's Shift+F3 again.
TEST_F(PtyKeyboard, AnswersComeOutOfTheKeysAndTheReportIsGiven)
{
    const int first = keyboard_->NoteQuerySent();
    TypeAndAwait("a\x1b[12;40Rb\x1b[?1;2c\x1b[1;2R");
    int row = 0;
    int column = 0;
    EXPECT_TRUE(keyboard_->AwaitPosition(first, MonotonicNanos() + 20'000 * kMs, row, column));
    EXPECT_EQ(row, 12);
    EXPECT_EQ(column, 40);
    EXPECT_EQ(ReadTyped(), (Keys{Ch('a'), Ch('b'), Key::FunctionKey(3, kModShift)}));

    // A terminal that reports no position: its attributes answer ends the wait.
    const int second = keyboard_->NoteQuerySent();
    EXPECT_NE(second, first);
    TypeAndAwait("c\x1b[?6c");
    EXPECT_FALSE(keyboard_->AwaitPosition(second, MonotonicNanos() + 20'000 * kMs, row, column));
    EXPECT_EQ(row, 12);
    EXPECT_EQ(ReadTyped(), Keys{Ch('c')});
}

// Answers that come after the wait for them gave up are still no keys.
TEST_F(PtyKeyboard, LateAnswersAreNoKeys)
{
    const int query = keyboard_->NoteQuerySent();
    int row = 0;
    int column = 0;
    EXPECT_FALSE(keyboard_->AwaitPosition(query, MonotonicNanos() + 50 * kMs, row, column));
    TypeAndAwait("\x1b[1;2R\x1b[?1;2cx\x1b[1;2R");
    EXPECT_EQ(ReadTyped(), (Keys{Ch('x'), Key::FunctionKey(3, kModShift)}));
}

// The answers reach the terminal while the pause waits: they do not end it,
// the key after them does. The terminal is a pipe here, so that the test can
// see when the keyboard has read what was sent.
TEST(KeyboardPause, AnswersDoNotEndThePause)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    setenv("TERM", "xterm-256color", 1);
    TerminalKeyboard keyboard(fds[0], true, -1, nullptr);
    keyboard.NoteQuerySent();
    const auto all_read = [&fds] {
        int unread = 1;
        return ioctl(fds[0], FIONREAD, &unread) == 0 && unread == 0;
    };
    std::atomic<bool> answers_sent{false};
    {
        WhenWaiting answering([&] {
            WriteAll(fds[1], "\x1b[3;7R\x1b[?1;2c");
            answers_sent = true;
        });
        // The key comes only once the keyboard has read the answers and waits again.
        WhenWaiting typing([&fds] { WriteAll(fds[1], "k"); }, [&] { return answers_sent && all_read(); });
        EXPECT_TRUE(keyboard.WaitForPress(-1));
    }
    ASSERT_TRUE(keyboard.KeyWaiting()) << "the pause ended before the key";
    EXPECT_EQ(keyboard.ReadKey(), Ch('k'));
    close(fds[0]);
    close(fds[1]);
}

// Answers from a pipe: every byte the key of its code, line ends made 13.
class PipeKeyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallSignalHandlers();
        ClearSignals();
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        read_end_ = fds[0];
        write_end_ = fds[1];
    }

    void TearDown() override
    {
        CloseWriter();
        if (read_end_ >= 0) close(read_end_);
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        ClearSignals();
    }

    void CloseWriter()
    {
        if (write_end_ >= 0) close(write_end_);
        write_end_ = -1;
    }

    // A pseudo-terminal standing for the controlling terminal the pause watches.
    void OpenWatchTerminal()
    {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        termios modes{};
        ASSERT_EQ(tcgetattr(slave_, &modes), 0);
        cfmakeraw(&modes);
        ASSERT_EQ(tcsetattr(slave_, TCSANOW, &modes), 0);
    }

    int read_end_ = -1;
    int write_end_ = -1;
    int master_ = -1;
    int slave_ = -1;
};

TEST_F(PipeKeyboard, BytesAreKeysAndEachLineEndIsOneEnter)
{
    struct Case {
        const char* name;
        std::string piped;
        Keys keys;
    } const cases[] = {
        {"CR", "ab\rc\r", {Ch('a'), Ch('b'), Ch(13), Ch('c'), Ch(13)}},
        {"LF", "ab\nc\n", {Ch('a'), Ch('b'), Ch(13), Ch('c'), Ch(13)}},
        {"CR LF", "ab\r\nc\r\n", {Ch('a'), Ch('b'), Ch(13), Ch('c'), Ch(13)}},
        {"empty lines", "\r\r\n\n\r\n", {Ch(13), Ch(13), Ch(13), Ch(13)}},
        {"no decoding", std::string("\x1b[A\x7f\xc3\xa9\x03\x00", 8),
         {Ch(27), Ch('['), Ch('A'), Ch(127), Ch(0xC3), Ch(0xA9), Ch(3), Ch(0)}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        WriteAll(fds[1], c.piped);
        close(fds[1]);
        Keys expected = c.keys;
        expected.push_back(kEndOfInput);
        expected.push_back(kEndOfInput);
        {
            TerminalKeyboard keyboard(fds[0], false, -1, nullptr);
            EXPECT_EQ(ReadKeys(keyboard, expected.size()), expected);
            EXPECT_TRUE(keyboard.KeyWaiting());  // the end of input is waiting
        }
        close(fds[0]);
    }
}

TEST_F(PipeKeyboard, WaitsForAnswersStillToCome)
{
    TerminalKeyboard keyboard(read_end_, false, -1, nullptr);
    EXPECT_FALSE(keyboard.KeyWaiting());
    WhenWaiting writer([this] {
        WriteAll(write_end_, "x");
        CloseWriter();
    });
    EXPECT_EQ(ReadKeys(keyboard, 2), (Keys{Ch('x'), kEndOfInput}));
}

// Answers waiting in the pipe neither end the pause nor are used up by it.
TEST_F(PipeKeyboard, PipedAnswersDoNotEndThePause)
{
    WriteAll(write_end_, "yes\r");
    CloseWriter();
    TerminalKeyboard keyboard(read_end_, false, -1, nullptr);
    EXPECT_TRUE(PauseRunsItsLength(keyboard, 200 * kMs));
    EXPECT_EQ(ReadKeys(keyboard, 5), (Keys{Ch('y'), Ch('e'), Ch('s'), Ch(13), kEndOfInput}));
}

TEST_F(PipeKeyboard, TypingOnTheTerminalEndsThePauseAndIsDropped)
{
    OpenWatchTerminal();
    WriteAll(write_end_, "a");
    CloseWriter();
    TerminalKeyboard keyboard(read_end_, false, slave_, nullptr);

    // What was typed before the pause does not end it.
    WriteAll(master_, "early");
    ASSERT_TRUE(AwaitReadable(slave_));
    EXPECT_TRUE(PauseRunsItsLength(keyboard, 200 * kMs));

    {
        WhenWaiting typing([this] { WriteAll(master_, "k"); });
        EXPECT_TRUE(keyboard.WaitForPress(MonotonicNanos() + 20'000 * kMs));
    }
    // The press is gone: the next pause runs its length, the answers are the pipe's.
    EXPECT_TRUE(PauseRunsItsLength(keyboard, 200 * kMs));
    EXPECT_EQ(ReadKeys(keyboard, 2), (Keys{Ch('a'), kEndOfInput}));
}

TEST_F(PipeKeyboard, PauseOutlivesItsWatchedTerminal)
{
    OpenWatchTerminal();
    TerminalKeyboard keyboard(read_end_, false, slave_, nullptr);
    close(master_);
    master_ = -1;
    EXPECT_TRUE(PauseRunsItsLength(keyboard, 200 * kMs));
}

TEST_F(PipeKeyboard, BreakEndsThePause)
{
    TerminalKeyboard keyboard(read_end_, false, -1, nullptr);
    {
        WhenWaiting interrupt([] { kill(getpid(), SIGINT); });
        EXPECT_TRUE(keyboard.WaitForPress(-1));
    }
    EXPECT_EQ(keyboard.ReadKey(), kBreakKey);
}

// Answers from a file are not typed ahead: discarding keys leaves them.
TEST_F(PipeKeyboard, DiscardKeysKeepsTheAnswers)
{
    WriteAll(write_end_, "ab");
    CloseWriter();
    TerminalKeyboard keyboard(read_end_, false, -1, nullptr);
    ASSERT_TRUE(keyboard.KeyWaiting());
    keyboard.DiscardKeys();
    EXPECT_EQ(ReadKeys(keyboard, 3), (Keys{Ch('a'), Ch('b'), kEndOfInput}));
}

}  // namespace

}  // namespace talvorin
