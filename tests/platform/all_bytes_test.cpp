// Writing all of a buffer through a full pipe and failing device, and reading whole files, stretches of them and their faults.
#include "platform/all_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "testbed/temp_dir.h"

namespace talvorin {
namespace {

using testing::TempDir;
using testing::WriteFile;

// A pattern that shows a byte lost, doubled or out of order.
std::string Pattern(size_t length)
{
    std::string bytes(length, '\0');
    // The i / 251 term breaks the 256-byte cycle of i * 7: without it byte 256 would equal byte 0,
    // but here it is (1792 + 1) & 0xFF = 1, so even a lost block of 256 or 4096 bytes shifts the
    // rest visibly.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// A stretch the file holds comes whole; one past its end says the file got
// shorter (before any byte, or part of the way); a descriptor without offsets fails.
TEST(ReadAllAt, AllTheBytesOrWhyNot)
{
    TempDir dir;
    const std::string path = dir.File("file");
    const std::string bytes = Pattern(100000);
    WriteFile(path, bytes);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The edge lies at 100000: 99990 + 10 ends exactly there and succeeds, 99990 + 11 wants one
    // byte more and fails part of the way. A count of 0 succeeds with nothing read.
    const struct {
        int64_t offset;
        size_t count;
        int result;
    } cases[] = {
        {0, 100000, 0}, {99990, 10, 0}, {5, 0, 0}, {99990, 11, kFileGotShorter}, {100000, 1, kFileGotShorter},
        {200000, 4, kFileGotShorter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.count));
        std::string got(c.count, '\0');
        ASSERT_EQ(ReadAllAt(fd, c.offset, got.data(), c.count), c.result);
        // After a short read only the result counts; what the buffer then holds is left open.
        if (c.result == 0) {
            EXPECT_EQ(got, bytes.substr(static_cast<size_t>(c.offset), c.count));
        }
    }
    close(fd);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    char byte = 0;
    // The pipe is empty and its write end still open, so a plain read would wait here for ever; a
    // read at an offset is refused at once.
    EXPECT_EQ(ReadAllAt(fds[0], 0, &byte, 1), ESPIPE);
    close(fds[0]);
    close(fds[1]);
}

TEST(WriteAllBytes, FillsANonBlockingPipeAsOftenAsItTakes)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Only the write end stops blocking, its other flags kept; the reader may still wait for data.
    ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
    const std::string sent = Pattern(1 << 20);  // many times a pipe's buffer
    std::string received;
    // The reader has to run beside the writer, since nothing else empties the pipe once it is
    // full.
    std::thread reader([&] {
        ReadToEnd(fds[0], received);
        close(fds[0]);
    });
    size_t written = 0;
    const int error = WriteAllBytes(fds[1], sent.data(), sent.size(), written);
    // Closing the last write end gives the reader its end of file; joining before that would hang.
    // After the join, received can be read without a race.
    close(fds[1]);
    reader.join();
    EXPECT_EQ(error, 0);
    EXPECT_EQ(written, sent.size());
    EXPECT_TRUE(received == sent) << "received " << received.size() << " of " << sent.size() << " bytes";
}

TEST(WriteAllBytes, AFullDeviceNamesItsError)
{
    const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string bytes = Pattern(100);
    // Starts at 99 so that the 0 expected below must come from the call.
    size_t written = 99;
    EXPECT_EQ(WriteAllBytes(fd, bytes.data(), bytes.size(), written), ENOSPC);
    EXPECT_EQ(written, 0u);
    close(fd);
}

TEST(ReadWholeFile, ReadsEveryByteOfAFileLongerThanOneRead)
{
    TempDir dir;
    const std::string stored = Pattern(200'000);
    WriteFile(dir.File("long"), stored);
    // Old content has to be replaced here, whereas ReadToEnd appends to it.
    std::string bytes = "left over";
    bool read_failed = true;
    EXPECT_EQ(ReadWholeFile(dir.File("long"), bytes, &read_failed), 0);
    EXPECT_FALSE(read_failed);
    EXPECT_TRUE(bytes == stored) << "read " << bytes.size() << " of " << stored.size() << " bytes";
}

TEST(ReadWholeFile, TellsWhereItFailed)
{
    TempDir dir;
    struct Case {
        const char* what;
        std::string path;
        int error;
        bool read_failed;
    };
    const Case cases[] = {
        {"a missing file", dir.File("none"), ENOENT, false},
        {"a folder", dir.path(), EISDIR, false},
        {"a file under a file", "/dev/null/none", ENOTDIR, false},
        // Opens, but reading its first page is refused.
        {"a file whose read fails", "/proc/self/mem", EIO, true},
    };
    for (const Case& c : cases) {
        std::string bytes;
        // Starts as the opposite of the expected value, so a call that leaves the flag unset fails
        // the case.
        bool read_failed = !c.read_failed;
        EXPECT_EQ(ReadWholeFile(c.path, bytes, &read_failed), c.error) << c.what;
        EXPECT_EQ(read_failed, c.read_failed) << c.what;
    }
}

TEST(ReadToEnd, ReadsFromTheDescriptorsPosition)
{
    TempDir dir;
    WriteFile(dir.File("text"), "skipped|kept");
    const int fd = open(dir.File("text").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Offset 8 is just past "skipped|".
    ASSERT_EQ(lseek(fd, 8, SEEK_SET), 8);
    std::string bytes = "before:";
    EXPECT_EQ(ReadToEnd(fd, bytes), 0);
    EXPECT_EQ(bytes, "before:kept");
    close(fd);
}

}  // namespace
}  // namespace talvorin
