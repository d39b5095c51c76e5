// The message text table of the fatal report.
#include "flow/messages.h"

#include <array>

namespace talvorin {

// The numeric value of the message is the index into the table, so reordering either one changes
// which text is shown; at() throws std::out_of_range for a value of 16 or more.
std::string_view MessageText(Message message)
{
    static constexpr std::array<std::string_view, 16> kTexts = {
        "Illegal function call", "Out of memory",     "File not found",
        "Bad file mode",         "Device I/O error",  "Disk full",
        "Input past end of file", "Bad record number", "Too many files",
        "Device unavailable",    "Permission denied", "Disk not ready",
        "Disk-media error",      "Device fault",      "Path/File access error",
        "Path not found",
    };
    return kTexts.at(static_cast<size_t>(message));
}

}  // namespace talvorin
