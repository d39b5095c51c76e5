// Temporary folders, whole-file reads and writes, and a scoped change of folder for tests.
#include "testbed/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace talvorin::testing {

// Gives tests a scratch folder that cleans up after itself, plain whole-file reads and writes, and
// a change of current folder undone at scope end. Constructors and WriteFile throw on failure,
// while the destructors ignore errors so that cleanup cannot break a test.
TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/talvorin-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Folders a test made read-only must become writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Links are skipped because changing permissions follows them and would alter a folder
        // outside this one.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    // The walk covers what is inside, not the top folder itself.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened adds nothing, so the result is empty, not an error;
    // RemoveStaleServers relies on that.
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

ScopedChdir::ScopedChdir(const std::string& dir)
{
    char buffer[4096];
    // Stays empty if the current folder cannot be told, and the destructor then leaves the folder
    // as it is.
    if (getcwd(buffer, sizeof buffer)) previous_ = buffer;
    if (chdir(dir.c_str()) != 0) throw std::runtime_error("cannot enter " + dir);
}

ScopedChdir::~ScopedChdir()
{
    if (!previous_.empty()) [[maybe_unused]] int rc = chdir(previous_.c_str());
}

}  // namespace talvorin::testing
