// Fuzzes the intake log's reader: any bytes as a log, read in small pieces and
// at once, give the same lines; each record's answers give its line back; a
// line too long to hold ends where it ends when the reader holds it whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include "log_reader.h"
#include "support/temp_dir.h"

namespace {

struct Seen {
    int64_t offset;
    talvorin::LineFault fault;
    std::string joined;  // a record's answers with their separators
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> Lines(const std::string& path, size_t chunk, size_t longest)
{
    talvorin::LogReader reader(chunk, longest);
    std::vector<Seen> lines;
    if (!reader.Open(path)) __builtin_trap();
    talvorin::LogLine line;
    while (reader.Next(line)) {
        Seen seen{line.offset, line.fault, {}};
        if (line.fault == talvorin::LineFault::None) {
            for (size_t i = 0; i < 4; ++i) seen.joined += std::string(i == 0 ? "\"" : "\",\"") + std::string(line.record.answers[i]);
            seen.joined += "\"";
        }
        lines.push_back(seen);
    }
    if (!reader.error().empty()) __builtin_trap();
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t chunk = 1 + data[0] % 32;
    const size_t longest = 8 + data[1] % 64;
    const std::string log(reinterpret_cast<const char*>(data + 2), size - 2);
    static talvorin::testing::TempDir folder;
    const std::string path = folder.File("TALVORIN.DAT");
    talvorin::testing::WriteFile(path, log);

    const std::vector<Seen> whole = Lines(path, 1 << 16, longest);
    if (Lines(path, chunk, longest) != whole) __builtin_trap();
    const std::vector<Seen> held = Lines(path, 1 << 16, log.size() + 1);
    if (held.size() != whole.size()) __builtin_trap();
    for (size_t i = 0; i < held.size(); ++i) {
        if (whole[i].offset != held[i].offset) __builtin_trap();
        if (whole[i].fault != talvorin::LineFault::TooLong && whole[i] != held[i]) __builtin_trap();
    }
    for (const Seen& line : whole) {
        // A record is the bytes it was read from.
        if (line.fault == talvorin::LineFault::None && log.compare(static_cast<size_t>(line.offset), line.joined.size(), line.joined) != 0)
            __builtin_trap();
    }
    return 0;
}
