// A temporary folder holding the built screen images, for the benchmarks that
// run the screens or the program itself; removed with everything in it.
#pragma once

#include <string>

namespace talvorin {

class ImageFolder {
public:
    ImageFolder();
    ~ImageFolder();
    ImageFolder(const ImageFolder&) = delete;
    ImageFolder& operator=(const ImageFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace talvorin
