// Loading screen images from real files, the refusals included.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/console.h"
#include "support/console_fakes.h"
#include "support/image_file.h"
#include "support/lock_holder.h"
#include "testbed/temp_dir.h"

namespace talvorin {
namespace {

using testing::FillPattern;
using testing::ImageFileHeader;
using testing::MakeConsole;
using testing::RecordingDisplay;
using testing::TempDir;
using testing::WriteFile;

// Data bytes unlike the pattern the screen starts with.
std::string Data(size_t count)
{
    std::string data(count, '\0');
    // The values repeat only after 251 bytes, so data placed a few bytes or one 160-byte row off
    // would not match. Byte j does not depend on `count`, so a shorter text is a prefix of a
    // longer one.
    for (size_t j = 0; j < count; ++j) data[j] = static_cast<char>(0xA5 ^ (j * 31 % 251));
    return data;
}

// Turns the outcome into a value that can be compared: the message of a RunFailure, or nullopt
// when the image was loaded. Other exceptions pass through and fail the test.
std::optional<Message> Load(Console& console, const std::string& name)
{
    try {
        LoadScreenImage(console, name.c_str());
    } catch (const RunFailure& failure) {
        return failure.message;
    }
    return std::nullopt;
}

struct ImageCase {
    const char* name;
    std::string file;          // the file's bytes
    std::optional<Message> failure;
    size_t placed_from = 0;    // buffer bytes [from, to) receive data bytes 0, 1, ...
    size_t placed_to = 0;
};

TEST(LoadScreenImage, PlacesWhatTheFileHolds)
{
    // The buffer has 4000 bytes, a character and an attribute for each of 80 x 25 cells. With
    // offset 3998 and length 10, data bytes 0 and 1 land at 3998 and 3999, the other eight are
    // dropped and the load still succeeds. A file with fewer data bytes than its header states is
    // different: the 2000 bytes present are placed and the load then fails with BadFileMode. So a
    // failure does not always mean an unchanged screen.
    const ImageCase cases[] = {
        {"whole screen", ImageFileHeader(0xFD, 0xB800, 0, 4000) + Data(4000), {}, 0, 4000},
        {"first byte is ignored", ImageFileHeader(0x00, 0xB800, 0, 4000) + Data(4000), {}, 0, 4000},
        {"bytes after the data are ignored", ImageFileHeader(0xFD, 0xB800, 0, 4) + Data(4) + "trailing", {}, 0, 4},
        {"2000 of 4000 data bytes", ImageFileHeader(0xFD, 0xB800, 0, 4000) + Data(2000), Message::BadFileMode, 0, 2000},
        {"odd length leaves the last attribute", ImageFileHeader(0xFD, 0xB800, 0, 3) + Data(3), {}, 0, 3},
        {"offset", ImageFileHeader(0xFD, 0xB800, 160, 4) + Data(4), {}, 160, 164},
        {"bytes beyond 3999 dropped", ImageFileHeader(0xFD, 0xB800, 3998, 10) + Data(10), {}, 3998, 4000},
        {"offset past the screen", ImageFileHeader(0xFD, 0xB800, 5000, 10) + Data(10), {}, 0, 0},
        {"length 0", ImageFileHeader(0xFD, 0xB800, 0, 0) + Data(10), {}, 0, 0},
        {"longest data", ImageFileHeader(0xFD, 0xB800, 0xFFFF, 0xFFFF) + Data(0xFFFF), {}, 0, 0},
        {"empty file", "", Message::BadFileMode, 0, 0},
        {"5 bytes", ImageFileHeader(0xFD, 0xB800, 0, 4000).substr(0, 5), Message::BadFileMode, 0, 0},
        {"header only", ImageFileHeader(0xFD, 0xB800, 0, 4000), Message::BadFileMode, 0, 0},
        {"another segment is refused", ImageFileHeader(0xFD, 0xB000, 0, 4000) + Data(4000), Message::BadFileMode, 0, 0},
    };
    TempDir dir;
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("IMAGE.BSV");
        WriteFile(path, c.file);
        RecordingDisplay display;
        Console console = MakeConsole(nullptr, &display);
        FillPattern(console.screen);
        SetForeground(console, 14);
        MoveCursor(console, 9, 33);
        const ScreenState before = console.screen;
        // Forgets the frames shown during the set-up, so that the count at the end covers the load
        // alone.
        display.frames.clear();

        EXPECT_EQ(Load(console, path), c.failure);

        auto expected = before.cells;
        // The data begin after the 7 header bytes. The size is tested first because `substr(7)`
        // throws on a shorter text, as with the empty file and the one of 5 bytes.
        const std::string data = c.file.size() > 7 ? c.file.substr(7) : "";
        for (size_t b = c.placed_from; b < c.placed_to; ++b) expected[b] = static_cast<uint8_t>(data[b - c.placed_from]);
        EXPECT_EQ(console.screen.cells, expected);
        EXPECT_EQ(console.screen.row, 9);
        EXPECT_EQ(console.screen.column, 33);
        EXPECT_EQ(console.screen.attribute, 0x0E);
        EXPECT_EQ(console.screen.scrolls, 0u);
        // A successful load is shown once, even when nothing was placed, as with length 0. A
        // failed one shows nothing, even when part of the data reached the buffer.
        EXPECT_EQ(display.frames.size(), c.failure ? 0u : 1u);
    }
}

// Real files and folders in the way, each refused with the message of its kind.
TEST(LoadScreenImage, RefusalsToOpen)
{
    TempDir dir;
    WriteFile(dir.File("PLAIN"), "x");
    ASSERT_EQ(mkdir(dir.File("BEGIN.BSV").c_str(), 0755), 0);
    ASSERT_EQ(symlink("LOOP.BSV", dir.File("LOOP.BSV").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.File("FIFO.BSV").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.File("ZERO.BSV").c_str()), 0);
    // PLAIN is a file standing where the path needs a folder, which counts as a missing path just
    // as NOSUCH does. A folder standing where the image should be is an access error instead.
    const struct {
        std::string name;
        Message message;
    } cases[] = {
        {dir.File("MISSING.BSV"), Message::FileNotFound},
        {dir.File("BEGIN.BSV"), Message::PathFileAccessError},
        // No image can be a FIFO (with no writer it would hold the load up for
        // ever) or a device: refused as a folder is.
        {dir.File("FIFO.BSV"), Message::PathFileAccessError},
        {dir.File("ZERO.BSV"), Message::PathFileAccessError},
        {dir.File("NOSUCH/BEGIN.BSV"), Message::PathNotFound},
        {dir.File("NOSUCH/DEEPER/BEGIN.BSV"), Message::PathNotFound},
        {dir.File("PLAIN/BEGIN.BSV"), Message::PathNotFound},
        {"", Message::FileNotFound},
        // Any other refusal of the open: a link that leads to itself, a name too long.
        {dir.File("LOOP.BSV"), Message::FileNotFound},
        {dir.File(std::string(300, 'N')), Message::FileNotFound},
        {"/proc/self/mem", Message::DeviceIoError},  // a read that fails with EIO
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Console console = MakeConsole(nullptr, nullptr);
        FillPattern(console.screen);
        const auto before = console.screen.cells;
        EXPECT_EQ(Load(console, c.name), c.message);
        EXPECT_EQ(console.screen.cells, before);
    }
}

TEST(LoadScreenImage, MissingImageInTheCurrentFolder)
{
    TempDir dir;
    // Makes the bare name "BEGIN.BSV" refer to the temporary folder. Declared after `dir`, so it
    // is destroyed first.
    testing::ScopedChdir inside(dir.path());
    Console console = MakeConsole(nullptr, nullptr);
    EXPECT_EQ(Load(console, "BEGIN.BSV"), Message::FileNotFound);
    WriteFile("BEGIN.BSV", ImageFileHeader(0xFD, 0xB800, 0, 2) + "Zz");
    EXPECT_EQ(Load(console, "BEGIN.BSV"), std::nullopt);
    EXPECT_EQ(console.screen.cells[0], 'Z');
    EXPECT_EQ(console.screen.cells[1], 'z');
}

// Another process holds a lock of `type` on the file while this one loads it.
std::optional<Message> LoadWhileAnotherLocks(const std::string& path, short type, ScreenState& screen)
{
    testing::LockHolder holder(path, {.type = type});
    EXPECT_TRUE(holder.held()) << "the other process could not take its lock";
    Console console = MakeConsole(nullptr, nullptr);
    console.screen = screen;
    const std::optional<Message> result = Load(console, path);
    // Copied back after a refusal too, so the caller can check that the cells did not change. The
    // lock is held until `holder` goes out of scope at the return.
    screen = console.screen;
    return result;
}

TEST(LoadScreenImage, WriteLockOfAnotherProcessRefusesReadLockDoesNot)
{
    TempDir dir;
    const std::string path = dir.File("TALVORIN.BSV");
    WriteFile(path, ImageFileHeader(0xFD, 0xB800, 0, 4) + "AbCd");

    ScreenState screen = MakeConsole(nullptr, nullptr).screen;
    const auto before = screen.cells;
    EXPECT_EQ(LoadWhileAnotherLocks(path, F_WRLCK, screen), Message::PermissionDenied);
    EXPECT_EQ(screen.cells, before);

    EXPECT_EQ(LoadWhileAnotherLocks(path, F_RDLCK, screen), std::nullopt);
    EXPECT_EQ(screen.cells[2], 'C');

    // Our own lock went with the close: the file can be locked for writing again.
    const int fd = open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // A lock of this kind belongs to the open file, not to the process, so it conflicts even with
    // a lock this same process left through another descriptor. F_OFD_SETLK does not wait: a
    // leftover lock would make the call fail at once. The zeroed `l_start` and `l_len` cover the
    // whole file.
    EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
    close(fd);
}

// An image its user may not read: the child gives up root first, for whom
// every file is readable.
TEST(LoadScreenImage, UnreadableImageIsAPathFileAccessError)
{
    TempDir dir;
    const std::string path = dir.File("TALVORIN.BSV");
    WriteFile(path, ImageFileHeader(0xFD, 0xB800, 0, 4) + "AbCd");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // Lets the child pass through the folder after it has changed its user, so that the refusal
    // comes from the mode of the file itself.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(result[0]);
        char answer = 'r';  // could not give up root
        // The group goes first: once the user is no longer root, the group could not be changed
        // any more. Setting the real, effective and saved ids leaves no way back. Without the
        // right to change ids the child reports 'r' and the test fails.
        if (setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0) {
            Console console = MakeConsole(nullptr, nullptr);
            const std::optional<Message> message = Load(console, path);
            answer = message == Message::PathFileAccessError ? 'y' : message ? 'm' : 'n';
        }
        [[maybe_unused]] const ssize_t n = write(result[1], &answer, 1);
        // Ends the child here, without running the test's destructors or the exit handlers it
        // shares with the parent, which still needs the temporary folder.
        _exit(0);
    }
    // With the parent's copy of the write end closed, a child that dies before writing gives
    // `read` an end of file instead of a wait without end, and `answer` stays '?'.
    close(result[1]);
    char answer = '?';
    [[maybe_unused]] const ssize_t got = read(result[0], &answer, 1);
    close(result[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(answer, 'y') << "r: still root, m: another message, n: loaded";
}

}  // namespace
}  // namespace talvorin
