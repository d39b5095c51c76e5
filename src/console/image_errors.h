// The messages a screen image that cannot be opened or read is reported with,
// worked out from the errno the system gave.
#pragma once

#include "common/failure.h"

namespace talvorin {

// `folder_missing`: a folder named on the path does not exist.
Message ImageOpenMessage(int error, bool folder_missing);

// A read that failed part way (a short read is "Bad file mode" by itself).
Message ImageReadMessage(int error);

}  // namespace talvorin
