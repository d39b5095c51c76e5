// Giving the heap's free memory back.
#include "platform/heap.h"

#include <malloc.h>

namespace talvorin {

void ReleaseFreeHeap() { malloc_trim(0); }

}  // namespace talvorin
