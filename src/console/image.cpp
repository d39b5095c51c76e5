// Loading a screen image file into the screen's cell buffer, and the messages of its refusals.
#include <array>
#include <cerrno>
#include <cstddef>
#include <vector>

#include "console/image_errors.h"
#include "console/screen.h"
#include "console/screen_steps.h"
#include "platform/image_file.h"

namespace talvorin {

namespace {

constexpr size_t kHeaderBytes = 7;
constexpr unsigned kColourTextSegment = 0xB800;

unsigned Word(const std::array<uint8_t, kHeaderBytes>& header, size_t at)
{
    return header[at] | static_cast<unsigned>(header[at + 1]) << 8;
}

// Data byte j goes to buffer byte offset + j; what lies beyond the buffer is
// not shown and is dropped.
void PlaceImageBytes(ScreenState& screen, unsigned offset, const uint8_t* data, size_t count)
{
    for (size_t j = 0; j < count && offset + j < screen.cells.size(); ++j) screen.cells[offset + j] = data[j];
}

}  // namespace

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

    std::array<uint8_t, kHeaderBytes> header{};
    size_t got = 0;
    int error = ReadImageBytes(fd, header.data(), header.size(), got);
    if (error != 0 || got < header.size()) {
        CloseImageFile(fd);
        FailRun(error != 0 ? ImageReadMessage(error) : Message::BadFileMode, site);
    }
    // Data meant for another segment do not belong to the screen: refuse them.
    if (Word(header, 1) != kColourTextSegment) {
        CloseImageFile(fd);
        FailRun(Message::BadFileMode, site);
    }

    const unsigned offset = Word(header, 3);
    std::vector<uint8_t> data(Word(header, 5));
    error = ReadImageBytes(fd, data.data(), data.size(), got);
    PlaceImageBytes(console.screen, offset, data.data(), got);
    CloseImageFile(fd);
    if (error != 0) FailRun(ImageReadMessage(error), site);
    if (got < data.size()) FailRun(Message::BadFileMode, site);
    Present(console);
}

}  // namespace talvorin
