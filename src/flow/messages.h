// The texts of the program's messages, as the fatal report shows them.
#pragma once

#include <string_view>

#include "common/failure.h"

namespace talvorin {

// The text the fatal report shows for a message, e.g. "Disk full".
std::string_view MessageText(Message message);

}  // namespace talvorin
