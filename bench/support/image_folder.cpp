// A temporary folder with copies of the built screen images.
#include "support/image_folder.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace talvorin {

// Makes a uniquely named folder under TMPDIR, or under /tmp when that is unset or empty, and
// copies both images into it; the destructor deletes the whole tree.
ImageFolder::ImageFolder()
{
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/talvorin-bench-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) std::perror("mkdtemp");
    path_ = buffer.data();
    for (const char* image : {"BEGIN.BSV", "TALVORIN.BSV"})
        std::filesystem::copy_file(std::string(TALVORIN_BUILD_DIR) + "/" + image, path_ + "/" + image);
}

ImageFolder::~ImageFolder() { std::filesystem::remove_all(path_); }

}  // namespace talvorin
