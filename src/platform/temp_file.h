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

// Makes a folder of its own in the temporary folder, .`name`.XXXXXX, that only
// this account may enter (0700: no other may put, swap or remove a name in it,
// as in a /tmp that all share), and in it an empty file `name`, open for
// reading and writing by its owner alone; sets `fd`, `folder` and `path`. Both
// are removed on an end from outside as CreateFileBeside's file is, until
// RemoveTemporaryFile.
int CreateTemporaryFile(const std::string& name, int& fd, std::string& folder, std::string& path);

// Makes a folder of its own in the temporary folder, .`name`.XXXXXX, that only
// this account may enter (0700), for a long-running process's files made one
// after another; sets `folder`. Not removed on an end from outside: the caller
// removes what it puts there, and the folder with RemoveFolder.
int CreatePrivateFolder(const std::string& name, std::string& folder);
int RemoveFolder(const std::string& folder);

// Removes the file and its folder (once nothing else is in it), and stops
// removing them on an end.
void RemoveTemporaryFile(const std::string& folder, const std::string& path);

}  // namespace talvorin
