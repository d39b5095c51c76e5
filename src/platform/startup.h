// What the process makes sure of before it starts anything: its three standard
// descriptors, and the memory it needs to get going.
#pragma once

#include <cstddef>

namespace talvorin {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no
// file the program opens later takes its place: a closed input then reads as
// its end, a closed output as a redirected one.
void OpenClosedStandardStreams();

// Whether `bytes` more of memory can be had now (the process's limits allow
// them); nothing is kept.
bool CanReserveMemory(size_t bytes);

}  // namespace talvorin
