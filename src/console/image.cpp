// Loading a screen image file into the screen's cell buffer.
#include <array>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "console/image_errors.h"
#include "console/image_format.h"
#include "console/console.h"
#include "console/screen_steps.h"
#include "platform/files.h"
#include "platform/image_reading.h"

namespace talvorin {

namespace {

// The step an open refused with `error` failed at: a missing folder on the
// path turns "no such file" into "no such path".
ImageStep OpenStepOf(int error, const char* file_name)
{
    return error == ENOENT && ImageFolderMissing(file_name) ? ImageStep::Folder : ImageStep::Open;
}

}  // namespace

void LoadScreenImage(Console& console, const char* file_name, SourceSite site)
{
    BeginOperation(console);
    int fd = -1;
    if (const int error = OpenImageFile(file_name, fd); error != 0)
        FailRun(ImageErrorMessage(OpenStepOf(error, file_name), error), site);

    std::array<uint8_t, kImageHeaderBytes> header_bytes{};
    size_t got = 0;
    int error = ReadAt(fd, 0, reinterpret_cast<char*>(header_bytes.data()), header_bytes.size(), got);
    const std::optional<ImageHeader> header = ReadImageHeader(std::span(header_bytes.data(), got));
    if (error != 0 || !header) {
        CloseFile(fd);
        FailRun(error != 0 ? ImageErrorMessage(ImageStep::Read, error) : Message::BadFileMode, site);
    }
    if (!ImageIsForTheScreen(*header)) {
        CloseFile(fd);
        FailRun(Message::BadFileMode, site);
    }

    std::vector<uint8_t> data(header->length);
    error = ReadAt(fd, kImageHeaderBytes, reinterpret_cast<char*>(data.data()), data.size(), got);
    PlaceImageData(*header, std::span(data.data(), got), console.screen.cells);
    CloseFile(fd);
    if (error != 0) FailRun(ImageErrorMessage(ImageStep::Read, error), site);
    if (got < data.size()) FailRun(Message::BadFileMode, site);
    Present(console);
}

}  // namespace talvorin
