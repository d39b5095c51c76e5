// A new file made beside the one it is to replace: under a name of its own in
// the same folder, so that a rename puts it in place at once, and removed again
// when the process is ended from outside before that.
#pragma once

#include <string>

namespace talvorin {

// Makes an empty file `folder`/.`name`.XXXXXX (a name no other file has), open
// for reading and writing, with a private file's rights cut down to `rights`
// from the start (CreateNewFile); sets `fd` and `path`.
// From then on SIGINT, SIGTERM, SIGHUP and SIGQUIT remove it before they end
// the process, until StopRemovingOnEnd (signals.h) once it is renamed or removed.
int CreateFileBeside(const std::string& folder, const std::string& name, unsigned rights, int& fd,
                     std::string& path);

// The folder for temporary files: $TMPDIR when it is set and not empty, else /tmp.
std::string TemporaryFolder();

// A file in a folder of its own in the temporary folder.
struct TemporaryFile {
    int fd = -1;         // the file, open for reading and writing by its owner alone
    int folder_fd = -1;  // its folder, held open while the file is in use
    std::string folder;  // the folder's name in the temporary folder, .NAME.XXXXXX
    std::string path;    // the file's name in it
    // Names that lead to the folder and the file through folder_fd
    // (/proc/self/fd/N): they stay right when another account renames the
    // folder away in a temporary folder that it may write in, and puts its own
    // there with a link inside. Without /proc, `folder` and `path`.
    std::string held_folder;
    std::string held_path;
};

// Makes a folder of its own in the temporary folder, .`name`.XXXXXX, that only
// this account may enter (0700: no other may put, swap or remove a name in it,
// as in a /tmp that all share), and in it an empty file `name`. Both are
// removed on an end from outside as CreateFileBeside's file is, until
// RemoveTemporaryFile. Descriptors are closed on exec.
int CreateTemporaryFile(const std::string& name, TemporaryFile& file);

// A folder of its own in the temporary folder, for a long-running process's
// files made one after another.
struct PrivateFolder {
    int fd = -1;       // the folder, held open
    std::string path;  // its name in the temporary folder, .NAME.XXXXXX
    std::string held;  // a name that leads to it through fd, as TemporaryFile's held names do
};

// Makes .`name`.XXXXXX in the temporary folder, that only this account may
// enter (0700), and holds it open. Not removed on an end from outside: the
// caller removes what it puts there, and the folder with RemovePrivateFolder.
int CreatePrivateFolder(const std::string& name, PrivateFolder& folder);
void RemovePrivateFolder(PrivateFolder& folder);

// Removes the file and its folder (once nothing else is in it), closes the
// folder (not the file), and stops removing them on an end.
void RemoveTemporaryFile(TemporaryFile& file);

}  // namespace talvorin
