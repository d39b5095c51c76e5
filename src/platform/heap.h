// The process's heap: the free memory it holds given back to the system, after
// a large build-up (the office's index, read once at its start).
#pragma once

namespace talvorin {

void ReleaseFreeHeap();

}  // namespace talvorin
