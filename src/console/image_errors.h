// Which message a refusal of the file system gives while a screen image is
// loaded, by the step that was refused and the system's error code.
#pragma once

#include <cstdint>

#include "common/failure.h"

namespace talvorin {

enum class ImageStep : uint8_t {
    Folder,  // reaching a folder named on the image's path (it does not exist)
    Open,    // opening the image and taking its shared lock
    Read,    // reading the header and the data (a short read is "Bad file mode" by itself)
};

Message ImageErrorMessage(ImageStep step, int error);

}  // namespace talvorin
