// Every byte across the system's short transfers: a write that takes all it is
// given, and a whole file or the rest of an open one read into memory. Each
// gives back 0, or the errno the system refused the call with; a call
// interrupted by a signal is made again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace talvorin {

// Every byte written, in as many writes as it takes; `written` says how far it
// got. A descriptor that does not wait (O_NONBLOCK) is waited on while full.
// A write that takes nothing and names no reason gives ENOSPC.
int WriteAllBytes(int fd, const char* bytes, size_t count, size_t& written);

// What ReadAllAt gives when the file ends before the bytes asked for: it got
// shorter since its length was taken. No errno is negative.
constexpr int kFileGotShorter = -1;

// All `count` bytes of the file from `offset` on, in as many reads as it
// takes, without moving the file position: 0, the errno, or kFileGotShorter.
int ReadAllAt(int fd, int64_t offset, char* bytes, size_t count);

// Appends to `bytes` what the descriptor holds from its position to its end.
int ReadToEnd(int fd, std::string& bytes);

// The whole of the file `path` in `bytes`. A folder gives EISDIR before it is
// opened. `read_failed`, when given, tells a failed read of the opened file
// apart from a file that could not be opened.
int ReadWholeFile(const std::string& path, std::string& bytes, bool* read_failed = nullptr);

}  // namespace talvorin
