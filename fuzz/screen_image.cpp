// Any file loaded as a screen image: no crash, and only the cells its data
// cover change, to the bytes it holds; cursor and attribute stay.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"

namespace {

// Writes each input to one temporary file, loads it over a console filled with a known pattern,
// and compares every cell byte with what the input's own header predicts. The folder and file are
// made on first use, reused for later inputs through these two strings, and removed at exit.
std::string folder;
std::string image_path;

void RemoveFolder()
{
    // The file goes first, as rmdir takes only an empty folder.
    std::remove(image_path.c_str());
    rmdir(folder.c_str());
}

const std::string& ImagePath()
{
    if (image_path.empty()) {
        char name[] = "/tmp/talvorin-fuzz-image-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        folder = name;
        image_path = folder + "/IMAGE.BSV";
        std::atexit(RemoveFolder);
    }
    return image_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace talvorin;
    FILE* file = std::fopen(ImagePath().c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();

    Console console;
    // Neighbouring bytes differ, so a shifted write shows up.
    for (size_t i = 0; i < console.screen.cells.size(); ++i) console.screen.cells[i] = static_cast<uint8_t>(i * 7 + 1);
    StartConsole(console, 9, 33);
    SetForeground(console, 14);
    const ScreenState before = console.screen;
    try {
        // A refused file may throw; the checks below still apply.
        LoadScreenImage(console, ImagePath().c_str());
    } catch (const RunFailure&) {
    }

    size_t from = 0;
    size_t to = 0;
    // Little-endian words follow byte 0: segment, offset, length. Offset 160 and length 10 in a
    // 12-byte file cover only bytes 160 to 164.
    if (size >= 7 && (data[1] | data[2] << 8) == 0xB800) {
        const size_t length = data[5] | data[6] << 8;
        from = data[3] | data[4] << 8;
        to = from + (length < size - 7 ? length : size - 7);
    }
    for (size_t b = 0; b < before.cells.size(); ++b) {
        const bool covered = b >= from && b < to;
        const uint8_t expected = covered ? data[7 + b - from] : before.cells[b];
        if (console.screen.cells[b] != expected) std::abort();
    }
    if (console.screen.row != before.row || console.screen.column != before.column ||
        console.screen.attribute != before.attribute || console.screen.scrolls != before.scrolls)
        std::abort();
    return 0;
}
