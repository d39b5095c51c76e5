/*
 * Ends a run by exception: a failure carries its message and the place that raised it, a break
 * carries nothing. RunToAnEnd in main.cpp catches both and hands them to the reporting. Message
 * texts are looked up separately, by enumerator value.
 */
#include "flow/failure.h"

#include <array>

namespace talvorin {

std::string_view MessageText(Message message)
{
    // Indexed by the numeric value of Message, so reordering either alone changes the reported
    // text; at() throws std::out_of_range above 15.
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

namespace {

// CRC-16/CCITT of the source file's base name: stable across builds and machines.
uint16_t HashName(std::string_view path)
{
    const size_t slash = path.find_last_of('/');
    // Folders are left out, so a/x.cpp and b/x.cpp hash alike.
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    uint16_t crc = 0xFFFF;
    for (const char c : path) {
        crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

}  // namespace

FailurePlace PlaceOf(const SourceSite& site)
{
    // The line keeps its low 16 bits.
    return FailurePlace{HashName(site.file_name()), static_cast<uint16_t>(site.line())};
}

void FailRun(Message message, SourceSite site)
{
    throw RunFailure{message, PlaceOf(site)};
}

void BreakRun()
{
    throw RunBreak{};
}

}  // namespace talvorin
