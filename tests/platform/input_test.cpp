// Waiting on real pipes until one is readable or the deadline comes, never before it, and reads of one byte.
#include "platform/input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include "platform/clock.h"

namespace talvorin {
namespace {

constexpr int64_t kMs = 1'000'000;

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe()
    {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        read_end = fds[0];
        write_end = fds[1];
    }
    ~Pipe()
    {
        CloseWriter();
        close(read_end);
    }
    void CloseWriter()
    {
        if (write_end >= 0) close(write_end);
        write_end = -1;
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

TEST(InputWaiter, FlagsOnlyTheReadableInputs)
{
    Pipe quiet;
    Pipe typed;
    Pipe ended;
    ASSERT_EQ(write(typed.write_end, "k", 1), 1);
    ended.CloseWriter();
    InputWaiter waiter;
    WaitedInput inputs[3] = {{quiet.read_end}, {typed.read_end}, {ended.read_end}};
    for (const int64_t deadline : {int64_t{-1}, MonotonicNanos() + 60'000 * kMs}) {
        EXPECT_EQ(waiter.Wait(inputs, 3, deadline), InputWaitEnd::Ready);
        EXPECT_FALSE(inputs[0].ready);
        EXPECT_TRUE(inputs[1].ready);
        EXPECT_TRUE(inputs[2].ready);
    }
}

// Each wait runs to its own deadline: a timer that fired for one wait, or was
// set for it, never ends the next one early.
TEST(InputWaiter, RunsToTheDeadlineAndNoFurtherWaitEndsEarly)
{
    Pipe quiet;
    Pipe typed;
    InputWaiter waiter;
    WaitedInput input{quiet.read_end};
    for (const int64_t length : {int64_t{30}, int64_t{1}, int64_t{30}}) {
        const int64_t deadline = MonotonicNanos() + length * kMs;
        EXPECT_EQ(waiter.Wait(&input, 1, deadline), InputWaitEnd::Deadline);
        EXPECT_GE(MonotonicNanos(), deadline);
        EXPECT_FALSE(input.ready);
    }
    // A wait ended by input long before its deadline leaves no timer behind.
    ASSERT_EQ(write(typed.write_end, "k", 1), 1);
    WaitedInput ready{typed.read_end};
    EXPECT_EQ(waiter.Wait(&ready, 1, MonotonicNanos() + 60'000 * kMs), InputWaitEnd::Ready);
    const int64_t deadline = MonotonicNanos() + 30 * kMs;
    EXPECT_EQ(waiter.Wait(&input, 1, deadline), InputWaitEnd::Deadline);
    EXPECT_GE(MonotonicNanos(), deadline);
}

TEST(InputWaiter, DeadlinePassedLooksOnlyAtWhatIsThere)
{
    Pipe quiet;
    Pipe typed;
    ASSERT_EQ(write(typed.write_end, "k", 1), 1);
    InputWaiter waiter;
    WaitedInput input{quiet.read_end};
    EXPECT_EQ(waiter.Wait(&input, 1, MonotonicNanos() - kMs), InputWaitEnd::Deadline);
    EXPECT_EQ(waiter.Wait(nullptr, 0, 0), InputWaitEnd::Deadline);
    WaitedInput ready{typed.read_end};
    EXPECT_EQ(waiter.Wait(&ready, 1, 0), InputWaitEnd::Ready);
    EXPECT_TRUE(ready.ready);
}

TEST(ReadOneByte, TellsAByteFromNothingYetAndFromTheEnd)
{
    Pipe pipe;
    ASSERT_EQ(fcntl(pipe.read_end, F_SETFL, O_NONBLOCK), 0);
    char byte = 0;
    EXPECT_FALSE(ReadableNow(pipe.read_end));
    EXPECT_EQ(ReadOneByte(pipe.read_end, byte), ByteRead::Nothing);
    ASSERT_EQ(write(pipe.write_end, "ab", 2), 2);
    EXPECT_TRUE(ReadableNow(pipe.read_end));
    EXPECT_EQ(ReadOneByte(pipe.read_end, byte), ByteRead::Byte);
    EXPECT_EQ(byte, 'a');  // one byte at a time: the 'b' stays
    EXPECT_TRUE(ReadableNow(pipe.read_end));
    EXPECT_EQ(ReadOneByte(pipe.read_end, byte), ByteRead::Byte);
    EXPECT_EQ(byte, 'b');
    pipe.CloseWriter();
    EXPECT_EQ(ReadOneByte(pipe.read_end, byte), ByteRead::Ended);

    // A terminal whose other side has gone answers EIO: the end too.
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    close(master);
    EXPECT_EQ(ReadOneByte(slave, byte), ByteRead::Ended);
    close(slave);
}

}  // namespace
}  // namespace talvorin
