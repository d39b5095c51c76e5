// Opening names through links in folders that others can write, and names that
// lead to FIFOs and devices, with real folders, links and owners: a link is
// followed only when its folder is closed to others or the link belongs to
// the account running or to the folder's owner, and the target of a refused
// link is never touched.
#include "platform/link_rule.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "testbed/temp_dir.h"

namespace talvorin {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr uid_t kOther = 65534;  // an account that is neither this one nor root

// A counter folder with the rights and owner a case gives it, and a private
// folder holding the file a link there may aim at.
struct Scene {
    TempDir base;
    std::string shared = base.File("shared");
    std::string target = base.File("private/FILE");

    explicit Scene(mode_t shared_mode, uid_t shared_owner = 0)
    {
        EXPECT_EQ(mkdir(shared.c_str(), 0700), 0);
        EXPECT_EQ(chown(shared.c_str(), shared_owner, 0), 0);
        EXPECT_EQ(chmod(shared.c_str(), shared_mode), 0);
        EXPECT_EQ(mkdir(base.File("private").c_str(), 0700), 0);
    }
    // A link `name` in the shared folder to `to`, owned by `owner`.
    void Link(const std::string& name, const std::string& to, uid_t owner) const
    {
        const std::string path = shared + "/" + name;
        ASSERT_EQ(symlink(to.c_str(), path.c_str()), 0);
        ASSERT_EQ(lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
    }
};

// The open's errno, and what it read when it opened the file.
struct Opened {
    int error = -1;
    std::string bytes;
};

Opened OpenAndRead(const std::string& path, int flags, unsigned rights = 0600)
{
    Opened result;
    int fd = -1;
    result.error = OpenUnderLinkRule(path, flags, rights, fd);
    if (result.error != 0) {
        EXPECT_EQ(fd, -1);
        return result;
    }
    char buffer[64];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) result.bytes.append(buffer, static_cast<size_t>(n));
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "closed on exec";
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "an ordinary descriptor once it is open";
    close(fd);
    return result;
}

struct LinkCase {
    const char* what;
    mode_t shared_mode;
    uid_t shared_owner;
    uid_t link_owner;  // the test runs as root: 0 is the account running
    bool followed;
};

// Who owns a link, and who may write the folder it lies in, decides.
TEST(OpenUnderLinkRule, FollowsALinkInAFolderOthersCanWriteOnlyWhenItIsTheRunnersOrTheFolderOwners)
{
    if (geteuid() != 0) GTEST_SKIP() << "giving links other owners needs root";
    const LinkCase cases[] = {
        {"another's link in a sticky folder open to all", 01777, 0, kOther, false},
        {"another's link in a group folder (setgid, group-writable)", 02775, 0, kOther, false},
        {"another's link in a folder only others of the world may write", 0757, 0, kOther, false},
        {"the running account's own link in a group folder", 02775, kOther, 0, true},
        {"the folder owner's link in a group folder", 02775, kOther, kOther, true},
        {"another's link in a folder no one else may write", 0755, kOther, kOther, true},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Scene scene(c.shared_mode, c.shared_owner);
        WriteFile(scene.target, "secret");
        scene.Link("TALVORIN.DAT", scene.target, c.link_owner);
        const std::string name = scene.shared + "/TALVORIN.DAT";

        const Opened read = OpenAndRead(name, O_RDONLY);
        EXPECT_EQ(read.error, c.followed ? 0 : EACCES);
        EXPECT_EQ(read.bytes, c.followed ? "secret" : "");
        EXPECT_EQ(OpenAndRead(name, O_WRONLY).error, c.followed ? 0 : EACCES);

        // A link that leads nowhere makes its target only where it may be followed.
        ASSERT_EQ(unlink(scene.target.c_str()), 0);
        EXPECT_EQ(OpenAndRead(name, O_RDWR | O_CREAT).error, c.followed ? 0 : EACCES);
        EXPECT_EQ(std::filesystem::exists(scene.target), c.followed);
    }
}

// Links anywhere on the way are judged the same, one at a time.
TEST(OpenUnderLinkRule, JudgesEveryLinkOnTheWay)
{
    if (geteuid() != 0) GTEST_SKIP() << "giving links other owners needs root";
    const Scene scene(02775);
    WriteFile(scene.target, "secret");
    // Another group folder, where the other account has put a link of its own.
    const std::string second = scene.base.File("second");
    ASSERT_EQ(mkdir(second.c_str(), 0700), 0);
    ASSERT_EQ(chmod(second.c_str(), 02775), 0);
    ASSERT_EQ(symlink(scene.target.c_str(), (second + "/THEIRS").c_str()), 0);
    ASSERT_EQ(lchown((second + "/THEIRS").c_str(), kOther, static_cast<gid_t>(-1)), 0);

    scene.Link("MINE", "../second/THEIRS", 0);        // own link, to their link
    scene.Link("SUB", scene.base.File("private"), kOther);  // their link as a folder on the way
    scene.Link("OWN", "../private/./FILE", 0);         // own link, relative to its folder
    scene.Link("SELF", "SELF", 0);
    const struct {
        std::string name;
        int error;
    } cases[] = {
        {scene.shared + "/MINE", EACCES},
        {scene.shared + "/SUB/FILE", EACCES},
        {scene.shared + "/OWN", 0},
        {scene.shared + "/SELF", ELOOP},
        {scene.shared + "/OWN/", ENOTDIR},
        {scene.shared + "/MISSING", ENOENT},
        {"", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenAndRead(c.name, O_RDONLY).error, c.error);
    }
    EXPECT_EQ(ReadFile(scene.target), "secret");
}

// A new file made with O_EXCL never goes through a link, whoever owns it.
TEST(OpenUnderLinkRule, ExclusiveCreationTakesALinkForAnEntryThere)
{
    TempDir dir;
    const std::string target = dir.File("TARGET");
    ASSERT_EQ(symlink(target.c_str(), dir.File("NEW").c_str()), 0);
    EXPECT_EQ(OpenAndRead(dir.File("NEW"), O_RDWR | O_CREAT | O_EXCL).error, EEXIST);
    EXPECT_FALSE(std::filesystem::exists(target));

    const Opened made = OpenAndRead(dir.File("FRESH"), O_RDWR | O_CREAT | O_EXCL, 0640);
    EXPECT_EQ(made.error, 0);
    struct stat info{};
    ASSERT_EQ(stat(dir.File("FRESH").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777 & ~0640, 0u) << "no more than the rights asked for";
    EXPECT_EQ(OpenAndRead(dir.File("FRESH"), O_RDWR | O_CREAT | O_EXCL).error, EEXIST);
}

// A FIFO with no writer, a device, a socket: refused at once, not opened,
// also at the end of a link; folders open as folders.
TEST(OpenUnderLinkRule, RefusesAnythingButOrdinaryFilesAndFoldersAtOnce)
{
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("FIFO").c_str(), 0600), 0);
    ASSERT_EQ(symlink("FIFO", dir.File("TO-FIFO").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.File("TO-DEVICE").c_str()), 0);
    ASSERT_EQ(mkdir(dir.File("FOLDER").c_str(), 0700), 0);
    WriteFile(dir.File("PLAIN"), "x");
    {
        const testing::ScopedChdir inside(dir.path());  // a socket's name is short
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, "SOCKET", sizeof address.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    const struct {
        std::string name;
        int flags;
        int error;
    } cases[] = {
        {dir.File("FIFO"), O_RDONLY, kNotOrdinaryFile},
        {dir.File("FIFO"), O_WRONLY, kNotOrdinaryFile},
        {dir.File("FIFO"), O_RDWR | O_CREAT, kNotOrdinaryFile},
        {dir.File("TO-FIFO"), O_RDONLY, kNotOrdinaryFile},
        {dir.File("TO-DEVICE"), O_RDONLY, kNotOrdinaryFile},
        {"/dev/zero", O_RDONLY, kNotOrdinaryFile},
        {dir.File("SOCKET"), O_RDWR, kNotOrdinaryFile},
        {dir.File("FOLDER"), O_RDONLY, 0},
        {dir.File("FOLDER"), O_RDONLY | O_DIRECTORY, 0},
        {dir.File("FOLDER"), O_RDWR, EISDIR},
        {dir.File("PLAIN"), O_RDONLY | O_DIRECTORY, ENOTDIR},
        {dir.File("PLAIN/"), O_RDONLY, ENOTDIR},
        {dir.File("PLAIN/x"), O_RDONLY, ENOTDIR},
        {"/", O_RDONLY | O_DIRECTORY, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " flags " + std::to_string(c.flags));
        EXPECT_EQ(OpenAndRead(c.name, c.flags).error, c.error);
    }
}

}  // namespace
}  // namespace talvorin
