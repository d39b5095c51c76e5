// Fuzzes the intake log's reader: any bytes as a log, read in small pieces and
// at once, give the same lines; each record's answers give its line back, and
// each line's bytes are the log's there; a line too long to hold ends where it
// ends when the reader holds it whole; read on from the start of a line, the
// log gives the lines after it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include "reading/log_reader.h"
#include "support/temp_dir.h"

namespace {

struct Seen {
    uint64_t number;
    int64_t offset;
    talvorin::LineFault fault;
    std::string joined;  // a record's answers with their separators
    std::string bytes;
    bool operator==(const Seen&) const = default;
};

// The lines from `start` on, which is where line `start_number` + 1 begins.
std::vector<Seen> Lines(const std::string& path, size_t chunk, size_t longest, int64_t start = 0,
                        uint64_t start_number = 0)
{
    talvorin::LogReader reader(chunk, longest);
    std::vector<Seen> lines;
    if (!reader.Open(path)) __builtin_trap();
    if (start > 0) reader.StartAt(start, start_number);
    talvorin::LogLine line;
    while (reader.Next(line)) {
        Seen seen{line.number, line.offset, line.fault, {}, std::string(line.bytes)};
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
        if (line.fault != talvorin::LineFault::TooLong &&
            log.compare(static_cast<size_t>(line.offset), line.bytes.size(), line.bytes) != 0)
            __builtin_trap();
    }
    if (whole.size() > 1) {
        const size_t from = whole.size() / 2;
        const std::vector<Seen> rest = Lines(path, chunk, longest, whole[from].offset, whole[from].number - 1);
        if (rest != std::vector<Seen>(whole.begin() + static_cast<long>(from), whole.end())) __builtin_trap();
    }
    return 0;
}
