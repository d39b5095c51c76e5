// Reading mount tables: each entry's folder, its escapes undone, swap left out.
#include "platform/mounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "testbed/temp_dir.h"

namespace talvorin {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(ReadMountPoints, TakesEachEntrysFolderButSwapsAndTheirEscapes)
{
    TempDir folder;
    // Blanks separate the fields of a mount table, so a space within a folder's name is written as
    // octal \040; the doubled backslash puts that escape into the file unchanged.
    WriteFile(folder.File("fstab"),
              "# a comment\n"
              "UUID=1234 / ext4 errors=remount-ro 0 1\n"
              "/dev/sdb1 /media/my\\040stick vfat noauto,user 0 0\n"
              "/dev/sda2 none swap sw 0 0\n"
              "\n"
              "server:/backups /srv/share nfs noauto 0 0\n");
    std::vector<std::string> folders;
    ASSERT_EQ(ReadMountPoints(folder.File("fstab"), folders), 0);
    // Three of the six lines give a folder, in file order; noauto entries count too, though they
    // may not be mounted.
    EXPECT_EQ(folders, (std::vector<std::string>{"/", "/media/my stick", "/srv/share"}));
    EXPECT_EQ(ReadMountPoints(folder.File("missing"), folders), ENOENT);

    ASSERT_EQ(ReadMountPoints(kMountedNowTable, folders), 0);
    // The live table differs between machines, so only the root is looked for.
    EXPECT_NE(std::find(folders.begin(), folders.end(), "/"), folders.end()) << "the root is mounted";
}

}  // namespace
}  // namespace talvorin
