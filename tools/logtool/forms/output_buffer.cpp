// Buffered writing to standard output.
#include "forms/output_buffer.h"

#include "platform/all_bytes.h"

namespace talvorin {

// Hands out room in one buffer and writes it out when the next request does not fit; the first
// error sticks and stops later writes.
OutputBuffer::OutputBuffer(int fd, size_t size) : fd_(fd), buffer_(size) {}

char* OutputBuffer::Room(size_t count)
{
    if (buffer_.size() - used_ < count) {
        if (!Flush()) return nullptr;
        // Grows only after the flush, for a request larger than the whole buffer.
        if (buffer_.size() < count) buffer_.resize(count);
    }
    return error_ != 0 ? nullptr : buffer_.data() + used_;
}

bool OutputBuffer::Flush()
{
    if (error_ != 0) return false;
    size_t written = 0;
    error_ = WriteAllBytes(fd_, buffer_.data(), used_, written);
    used_ = 0;
    return error_ == 0;
}

}  // namespace talvorin
