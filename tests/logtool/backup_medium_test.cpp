// A backup to a medium that is not mounted: the empty folder it is mounted on
// is refused, so that the copy never lands on the internal disk beneath. The
// rule by the mount tables, then the tool itself in a mount namespace of its
// own, with media mounted and not, and an /etc/fstab of the test's own.
#include "backup_medium.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "logtool_support.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {
namespace {

TEST(BackupMedium, AFolderIsRefusedWhereTheMediumMeantForItIsNotMounted)
{
    const std::vector<std::string> fstab = {"/", "/home", "/srv/share", "/boot/efi"};
    const struct {
        const char* what;
        std::string folder;
        std::vector<std::string> mounted;
        bool refused;
    } cases[] = {
        {"a share fstab names, not mounted", "/srv/share", {"/", "/home"}, true},
        {"a folder inside it", "/srv/share/backups", {"/", "/home"}, true},
        {"the share mounted", "/srv/share/backups", {"/", "/srv/share"}, false},
        {"a folder beside it", "/srv/other", {"/"}, false},
        {"a name that only begins as the share's", "/srv/shared", {"/"}, false},
        {"the root, never missing", "/var/backups", {"/"}, false},
        {"a stick not in", "/media/stick", {"/", "/home"}, true},
        {"a folder on the disk under it", "/media/stick/backups", {"/"}, true},
        {"the stick in", "/media/stick/backups", {"/", "/media/stick"}, false},
        {"a stick in a user's folder, as desktops mount it", "/media/ann/STICK", {"/", "/media/ann/STICK"}, false},
        {"a stick of another user's in", "/media/ann/STICK", {"/", "/media/bo/STICK"}, true},
        {"/media a file system of its own, nothing on it", "/media/stick", {"/", "/media"}, true},
        {"a share under /mnt, not mounted", "/mnt/share", {"/"}, true},
        {"a share under /mnt, mounted", "/mnt/share", {"/", "/mnt/share"}, false},
        {"/media itself is an ordinary folder", "/media", {"/"}, false},
        {"/mediashare is not under /media", "/mediashare", {"/"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(!FindMissingMedium(c.folder, fstab, c.mounted).empty(), c.refused) << c.folder;
    }
}

// The tool in a mount namespace of its own: `setup` mounts and makes what the
// case needs (its own /media, /mnt and /etc/fstab, seen by nobody else), then
// talvorin-log backup DEST runs, then what the destination folder holds is listed.
struct MediumRun {
    ProcessRun run;
    bool skipped = false;
};

MediumRun BackUpIn(const TempDir& folder, const std::string& setup, const std::string& destination,
                   const std::string& listed)
{
    const std::string script = "{ " + setup + "; } || exit 200\n"
                               "\"$0\" backup \"$1\"\n"
                               "status=$?\n"
                               "ls -A \"$2\"\n"
                               "exit $status\n";
    MediumRun result;
    result.run = RunProcess({"/usr/bin/unshare", "--mount", "/bin/sh", "-c", script, kLogTool, destination, listed},
                            {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"}, folder.path());
    result.skipped = result.run.exit_code == 200 || result.run.err.find("unshare failed") != std::string::npos;
    return result;
}

TEST(BackupMedium, TheToolRefusesAnEmptyMountPointAndCopiesOntoTheMedium)
{
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), "\"12-15-92\",\"Customer One\",\"Gold ring\",\"75\"\r\n");
    const std::string here = std::filesystem::canonical(folder.path()).string();
    const std::string media = "mount -t tmpfs tmpfs /media && mkdir /media/stick";
    const std::string fstab = "mkdir usb && printf '/dev/sdz1 %s/usb vfat noauto,user 0 0\\n' \"$PWD\" > fstab && "
                              "mount --bind fstab /etc/fstab";
    const std::string stick_missing = "talvorin-log: /media/stick/COPY.DAT: nothing is mounted on the way to "
                                      "/media/stick under /media (is the medium in?): the copy would go to the disk "
                                      "beneath\n";
    const struct {
        const char* what;
        std::string setup;
        std::string destination;
        std::string listed;
        int exit_code;
        std::string err;
        std::string out;  // after the tool's own line, what the destination folder holds
    } cases[] = {
        {"no stick in", media, "/media/stick/COPY.DAT", "/media/stick", 1, stick_missing, ""},
        {"no stick in, the folder named", media, "/media/stick", "/media/stick", 1,
         "talvorin-log: /media/stick: nothing is mounted on the way to /media/stick under /media (is the medium "
         "in?): the copy would go to the disk beneath\n",
         ""},
        {"the stick in", media + " && mount -t tmpfs tmpfs /media/stick", "/media/stick/COPY.DAT", "/media/stick", 0,
         "", "COPY.DAT\n"},
        {"a share /etc/fstab names, not mounted", fstab, "usb/COPY.DAT", "usb", 1,
         "talvorin-log: usb/COPY.DAT: nothing is mounted at " + here +
             "/usb (is the medium in?), which /etc/fstab names for one: the copy would go to the disk beneath\n",
         ""},
        {"a share /etc/fstab names, mounted", fstab + " && mount -t tmpfs tmpfs usb", "usb", "usb", 0, "",
         "TALVORIN.DAT\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MediumRun medium = BackUpIn(folder, c.setup, c.destination, c.listed);
        if (medium.skipped) GTEST_SKIP() << "no private mounts here: " << medium.run.err;
        EXPECT_EQ(medium.run.exit_code, c.exit_code);
        EXPECT_EQ(medium.run.err, c.err);
        const std::string& out = medium.run.out;
        const std::string listing = out.substr(c.exit_code == 0 ? out.find('\n') + 1 : 0);
        EXPECT_EQ(listing, c.out) << out;
        std::filesystem::remove_all(folder.File("usb"));
        std::filesystem::remove(folder.File("fstab"));
    }
}

}  // namespace
}  // namespace talvorin::testing
