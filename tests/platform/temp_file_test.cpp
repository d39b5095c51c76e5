// A file in the temporary folder that others share: made where TMPDIR says,
// readable by its owner alone whatever the umask leaves.
#include "platform/temp_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/signals.h"
#include "testbed/temp_dir.h"

namespace talvorin {
namespace {

// Sets TMPDIR (none: unsets it) for one test, and puts it back.
class ScopedTmpdir {
public:
    explicit ScopedTmpdir(const std::optional<std::string>& value)
    {
        // Copied at once, because setenv and unsetenv may invalidate the pointer getenv returned.
        if (const char* old = getenv("TMPDIR")) old_ = old;
        if (value) {
            setenv("TMPDIR", value->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    ~ScopedTmpdir()
    {
        if (old_) {
            setenv("TMPDIR", old_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

private:
    // Empty when TMPDIR was unset, which is kept apart from TMPDIR set to an empty string.
    std::optional<std::string> old_;
};

TEST(TemporaryFolder, IsTmpdirWhenItNamesOne)
{
    // An empty TMPDIR counts as none and gives /tmp.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"/var/tmp/counter", "/var/tmp/counter"}, {"", "/tmp"}, {std::nullopt, "/tmp"}};
    for (const auto& [tmpdir, folder] : cases) {
        const ScopedTmpdir set(tmpdir);
        EXPECT_EQ(TemporaryFolder(), folder) << tmpdir.value_or("(unset)");
    }
}

// The file lies in a folder of its own that no other account may enter, so
// that none can swap its name for a link while a library opens it by name.
TEST(CreateTemporaryFile, IsTheOwnersAloneInAFolderOfItsOwnWhateverTheUmask)
{
    testing::TempDir folder;
    const ScopedTmpdir set(folder.path());
    for (const mode_t mask : {mode_t{0}, mode_t{002}, mode_t{022}}) {
        const mode_t previous = umask(mask);
        TemporaryFile made;
        const int error = CreateTemporaryFile("book.xlsx", made);
        umask(previous);
        ASSERT_EQ(error, 0);
        const std::string& own = made.folder;
        EXPECT_EQ(own.rfind(folder.path() + "/.book.xlsx.", 0), 0u) << own;
        EXPECT_EQ(made.path, own + "/book.xlsx");
        struct stat info{};
        ASSERT_EQ(lstat(own.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u) << std::oct << (info.st_mode & 07777) << " with umask " << mask;
        ASSERT_EQ(fstat(made.fd, &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << std::oct << (info.st_mode & 0777) << " with umask " << mask;
        EXPECT_EQ(info.st_size, 0);
        close(made.fd);
        RemoveTemporaryFile(made);
        EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "the file and its folder are gone";
    }
}

// In a temporary folder that others may write in (no sticky bit), another
// account may rename the private folder away and put its own at the name, with
// a link at the file's name to one of the owner's files. What is written by
// the held name still goes into the file made, and the owner's file is left
// as it was; the end removes the file made and leaves the other's folder.
TEST(CreateTemporaryFile, ItsHeldNameStillLeadsToItWhenTheFolderIsSwapped)
{
    testing::TempDir folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0775), 0);
    const ScopedTmpdir set(folder.path());
    const std::string victim = folder.File("profile");
    testing::WriteFile(victim, "umask 002\n");
    TemporaryFile made;
    ASSERT_EQ(CreateTemporaryFile("book.xlsx", made), 0);
    const std::string moved = folder.File("moved-away");
    ASSERT_EQ(rename(made.folder.c_str(), moved.c_str()), 0);
    ASSERT_EQ(mkdir(made.folder.c_str(), 0775), 0);
    ASSERT_EQ(symlink(victim.c_str(), made.path.c_str()), 0);

    {
        std::ofstream opened_by_name(made.held_path, std::ios::binary | std::ios::trunc);  // as the library does
        ASSERT_TRUE(opened_by_name.is_open()) << made.held_path;
        opened_by_name << "PK workbook";
    }
    EXPECT_EQ(testing::ReadFile(victim), "umask 002\n");
    char written[32] = {};
    EXPECT_EQ(pread(made.fd, written, sizeof written - 1, 0), 11);
    EXPECT_STREQ(written, "PK workbook");

    close(made.fd);
    RemoveTemporaryFile(made);
    EXPECT_TRUE(std::filesystem::is_empty(moved)) << "the file made is removed";
    EXPECT_TRUE(std::filesystem::is_symlink(made.path)) << "the other account's folder is left alone";
}

// The same swap for a long-running process's folder: a file made there by the
// held name after the swap goes into the folder made, never through the
// other account's link; the folder's removal leaves the other's folder alone.
TEST(CreatePrivateFolder, ItsHeldNameStillLeadsToItWhenTheFolderIsSwapped)
{
    testing::TempDir folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0775), 0);
    const ScopedTmpdir set(folder.path());
    const std::string victim = folder.File("profile");
    testing::WriteFile(victim, "umask 002\n");
    PrivateFolder made;
    ASSERT_EQ(CreatePrivateFolder("office", made), 0);
    const std::string moved = folder.File("moved-away");
    ASSERT_EQ(rename(made.path.c_str(), moved.c_str()), 0);
    ASSERT_EQ(mkdir(made.path.c_str(), 0775), 0);
    ASSERT_EQ(symlink(victim.c_str(), (made.path + "/book.xlsx").c_str()), 0);

    {
        std::ofstream opened_by_name(made.held + "/book.xlsx", std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(opened_by_name.is_open()) << made.held;
        opened_by_name << "PK workbook";
    }
    EXPECT_EQ(testing::ReadFile(victim), "umask 002\n");
    EXPECT_EQ(testing::ReadFile(moved + "/book.xlsx"), "PK workbook");

    ASSERT_EQ(unlink((moved + "/book.xlsx").c_str()), 0);
    const std::string name = made.path;
    RemovePrivateFolder(made);
    EXPECT_TRUE(std::filesystem::exists(moved)) << "the folder made is not removed through the other's name";
    EXPECT_TRUE(std::filesystem::is_symlink(name + "/book.xlsx")) << "the other account's folder is left alone";
}

}  // namespace
}  // namespace talvorin
