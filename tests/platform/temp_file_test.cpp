// A file in the temporary folder that others share: made where TMPDIR says,
// readable by its owner alone whatever the umask leaves.
#include "platform/temp_file.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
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
    std::optional<std::string> old_;
};

TEST(TemporaryFolder, IsTmpdirWhenItNamesOne)
{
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
        int fd = -1;
        std::string own;
        std::string path;
        const int error = CreateTemporaryFile("book.xlsx", fd, own, path);
        umask(previous);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(own.rfind(folder.path() + "/.book.xlsx.", 0), 0u) << own;
        EXPECT_EQ(path, own + "/book.xlsx");
        struct stat info{};
        ASSERT_EQ(lstat(own.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u) << std::oct << (info.st_mode & 07777) << " with umask " << mask;
        ASSERT_EQ(fstat(fd, &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << std::oct << (info.st_mode & 0777) << " with umask " << mask;
        EXPECT_EQ(info.st_size, 0);
        close(fd);
        RemoveTemporaryFile(own, path);
        EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "the file and its folder are gone";
    }
}

}  // namespace
}  // namespace talvorin
