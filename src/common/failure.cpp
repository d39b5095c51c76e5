// Raising the early ends of a run, and the stable place a failing step is reported at.
#include "common/failure.h"

#include <string_view>

namespace talvorin {

namespace {

// CRC-16/CCITT of the source file's base name: stable across builds and machines.
uint16_t HashName(std::string_view path)
{
    const size_t slash = path.find_last_of('/');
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
