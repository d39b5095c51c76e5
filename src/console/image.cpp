// Loading a screen image file into the screen's cell buffer, and the messages of its refusals.
#include <array>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "console/image_errors.h"
#include "console/image_format.h"
#include "console/screen.h"
#include "console/screen_steps.h"
#include "platform/image_reading.h"

namespace talvorin {

Message ImageOpenMessage(int error, bool folder_missing)
{
    switch (error) {
    case ENOENT: return folder_missing ? Message::PathNotFound : Message::FileNotFound;
    case ENOTDIR: return Message::PathNotFound;
    case EAGAIN: return Message::PermissionDenied;  // another process holds it for writing
    case EACCES:
    case EPERM:
    case EISDIR: return Message::PathFileAccessError;
    case ENOMEDIUM: return Message::DiskNotReady;
    case EMEDIUMTYPE: return Message::DiskMediaError;
    case EIO: return Message::DeviceIoError;
    default: return Message::FileNotFound;
    }
}

Message ImageReadMessage(int error)
{
    switch (error) {
    case ENOMEDIUM: return Message::DiskNotReady;
    case EMEDIUMTYPE: return Message::DiskMediaError;
    case EIO: return Message::DeviceIoError;
    default: return Message::BadFileMode;
    }
}

void LoadScreenImage(Console& console, const char* file_name, SourceSite site)
{
    BeginOperation(console);
    int fd = -1;
    if (const int error = OpenImageFile(file_name, fd); error != 0)
        FailRun(ImageOpenMessage(error, error == ENOENT && ImageFolderMissing(file_name)), site);

    std::array<uint8_t, kImageHeaderBytes> header_bytes{};
    size_t got = 0;
    int error = ReadImageBytes(fd, header_bytes.data(), header_bytes.size(), got);
    const std::optional<ImageHeader> header = ReadImageHeader(std::span(header_bytes.data(), got));
    if (error != 0 || !header) {
        CloseImageFile(fd);
        FailRun(error != 0 ? ImageReadMessage(error) : Message::BadFileMode, site);
    }
    if (!ImageIsForTheScreen(*header)) {
        CloseImageFile(fd);
        FailRun(Message::BadFileMode, site);
    }

    std::vector<uint8_t> data(header->length);
    error = ReadImageBytes(fd, data.data(), data.size(), got);
    PlaceImageData(*header, std::span(data.data(), got), console.screen.cells);
    CloseImageFile(fd);
    if (error != 0) FailRun(ImageReadMessage(error), site);
    if (got < data.size()) FailRun(Message::BadFileMode, site);
    Present(console);
}

}  // namespace talvorin
