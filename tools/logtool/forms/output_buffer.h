// Standard output through one buffer of fixed size: the export writes records
// into it and it goes out in large writes. A failed write is kept and ends the
// writing; the command reports it.
#pragma once

#include <cstddef>
#include <vector>

namespace talvorin {

class OutputBuffer {
public:
    explicit OutputBuffer(int fd, size_t size = 1024 * 1024);

    // Room for `count` bytes (flushing what is held first when they do not fit);
    // null after a failed write. Commit the bytes written there with Advance.
    char* Room(size_t count);
    void Advance(char* end) { used_ = static_cast<size_t>(end - buffer_.data()); }

    // Writes out what is held; false when a write has failed.
    bool Flush();
    int error() const { return error_; }

private:
    int fd_;
    std::vector<char> buffer_;
    size_t used_ = 0;
    int error_ = 0;
};

}  // namespace talvorin
