// Fuzzes the intake log's reader: any bytes as a log, read in small pieces and
// at once, give the same lines, the lines the record's definition reads, each
// the log's bytes there; a line too long to hold ends where it ends when the
// reader holds it whole; read on from the start of a line, the log gives the
// lines after it. The reader's test checks the same through the same function.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/log_lines.h"
#include "testbed/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t chunk = 1 + data[0] % 32;
    const size_t longest = 8 + data[1] % 64;
    const std::string log(reinterpret_cast<const char*>(data + 2), size - 2);
    static talvorin::testing::TempDir folder;
    const std::string path = folder.File("TALVORIN.DAT");
    talvorin::testing::WriteFile(path, log);
    if (!talvorin::testing::FindReadingFault(path, log, chunk, longest).empty()) __builtin_trap();
    return 0;
}
