// talvorin-log backup: a consistent copy of the log, checked before it is put in place.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "backup_medium.h"
#include "commands.h"
#include "log_report.h"
#include "platform/all_bytes.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/temp_file.h"

namespace talvorin {

namespace {

constexpr size_t kCopyChunk = 1024 * 1024;

// Where the copy goes: the file name, and the folder it is made in.
struct CopyPlace {
    std::string target;
    std::string folder;
};

// Whether a name not there yet is plainly meant for a file: its last part
// has a suffix (COPY.DAT, log.2026-12-31), and no slash ends it. Anything else,
// such as /media/stick with no stick mounted, is a folder that is missing.
bool NamesAFile(const std::string& destination)
{
    if (destination.empty() || destination.back() == '/') return false;
    const std::string name = std::filesystem::path(destination).filename().string();
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 && dot + 1 < name.size();
}

// DEST names the copy, or a folder that is to hold it under the log's own name.
bool FindCopyPlace(const std::string& destination, const std::string& file, CopyPlace& place)
{
    FileFacts facts;
    const int error = FactsOfPath(destination, facts);
    if (error == 0 && facts.kind == FileKind::Folder) {
        place.folder = destination;
        place.target = (std::filesystem::path(destination) / std::filesystem::path(file).filename()).string();
        return true;
    }
    if (error == 0 && facts.kind == FileKind::Other) {
        ReportProblem(destination, "not an ordinary file or a folder");
        return false;
    }
    if (error != 0 && error != ENOENT) {
        ReportProblem(destination, std::string("cannot look at it: ") + std::strerror(error));
        return false;
    }
    if (error == ENOENT && !NamesAFile(destination)) {
        ReportProblem(destination, "no such folder (is the medium mounted?), and no name for a new file, which "
                                   "has a suffix such as .DAT");
        return false;
    }
    place.target = destination;
    place.folder = std::filesystem::path(destination).parent_path().string();
    if (place.folder.empty()) place.folder = ".";
    return true;
}

// The folder of the copy is the medium, not the empty folder it is mounted on.
bool MediumIsThere(const CopyPlace& place, const std::string& destination)
{
    std::string folder;
    if (ResolvedPath(place.folder, folder) != 0) return true;  // making the copy there says what is wrong
    const std::string missing = FindMissingMedium(folder);
    if (missing.empty()) return true;
    ReportProblem(destination, missing);
    return false;
}

// The temporary copy while it is made; removed unless it was renamed into place.
class TemporaryCopy {
public:
    ~TemporaryCopy()
    {
        if (fd >= 0) CloseFile(fd);
        if (!path.empty()) {
            RemoveFile(path);
            StopRemovingOnEnd();
        }
    }
    // Made private as a new log is, and no more open than the log itself,
    // from the start: no one may open it while it is written.
    bool Create(const CopyPlace& place, unsigned log_rights)
    {
        const std::string name = std::filesystem::path(place.target).filename().string();
        if (const int error = CreateFileBeside(place.folder, name, log_rights, fd, path); error != 0) {
            ReportProblem(place.folder, std::string("cannot make the copy there: ") + std::strerror(error));
            return false;
        }
        return true;
    }
    void Placed()
    {
        path.clear();
        StopRemovingOnEnd();
    }

    int fd = -1;
    std::string path;
};

bool WriteCopy(const TemporaryCopy& copy, const std::string& where, const char* bytes, size_t count)
{
    size_t written = 0;
    if (const int error = WriteAllBytes(copy.fd, bytes, count, written); error != 0) {
        ReportProblem(where, std::string("cannot write the copy: ") + std::strerror(error));
        return false;
    }
    return true;
}

// The log's text, then the bytes from its mark on as they were under the lock.
bool CopyLog(const Request& request, const LogReader& log, const TemporaryCopy& copy, const CopyPlace& place)
{
    std::vector<char> buffer(kCopyChunk);
    const LogShape& shape = log.shape();
    for (int64_t offset = 0; offset < shape.text_end;) {
        const int64_t left = shape.text_end - offset;
        const size_t want = left < static_cast<int64_t>(buffer.size()) ? static_cast<size_t>(left) : buffer.size();
        if (const int error = ReadAllAt(log.fd(), offset, buffer.data(), want); error != 0) {
            ReportProblem(request.file, error == kFileGotShorter ? "got shorter while it was copied"
                                                                 : "cannot read at offset " + std::to_string(offset) +
                                                                       ": " + std::strerror(error));
            return false;
        }
        if (!WriteCopy(copy, place.target, buffer.data(), want)) return false;
        offset += static_cast<int64_t>(want);
    }
    if (!WriteCopy(copy, place.target, shape.after_text.data(), shape.after_text.size())) return false;

    if (const int error = SyncFile(copy.fd); error != 0) {
        ReportProblem(place.target, std::string("cannot write the copy: ") + std::strerror(error));
        return false;
    }
    // What is read back next comes from the disk, not from what was just handed over.
    DropCachedPages(copy.fd);
    return true;
}

// Reads the copy back and compares it with the log, byte for byte, counting
// its lines on the way.
bool VerifyCopy(const LogReader& log, const TemporaryCopy& copy, const CopyPlace& place,
                LogTally& tally)
{
    LogReader reread;
    if (!reread.Open(copy.path)) {
        ReportProblem(place.target, "cannot read the copy back: " + reread.error());
        return false;
    }
    const LogShape& want = log.shape();
    const LogShape& got = reread.shape();
    if (got.length != want.length || got.text_end != want.text_end || got.after_text != want.after_text) {
        ReportProblem(place.target, "the copy read back does not end as the log does");
        return false;
    }
    std::vector<char> original(kCopyChunk);
    reread.CheckChunks([&](int64_t offset, std::string_view bytes) -> std::string {
        if (original.size() < bytes.size()) original.resize(bytes.size());
        const int error = ReadAllAt(log.fd(), offset, original.data(), bytes.size());
        if (error != 0 && error != kFileGotShorter)
            return "cannot read the log again at offset " + std::to_string(offset) + ": " + std::strerror(error);
        if (error == kFileGotShorter || std::memcmp(original.data(), bytes.data(), bytes.size()) != 0)
            return "the copy read back differs from the log within offsets " + std::to_string(offset) + " to " +
                   std::to_string(offset + static_cast<int64_t>(bytes.size()));
        return {};
    });
    if (!TallyLines(reread, tally, [](const LogLine&) {})) {
        ReportProblem(place.target, reread.error());
        return false;
    }
    return true;
}

}  // namespace

int RunBackup(const Request& request)
{
    CopyPlace place;
    if (!FindCopyPlace(request.destination, request.file, place) || !MediumIsThere(place, request.destination))
        return kExitFailed;

    LogReader log;
    if (!log.Open(request.file)) {
        ReportProblem(request.file, log.error());
        return kExitFailed;
    }
    FileFacts source;
    FileFacts existing;
    if (FactsOfFile(log.fd(), source) == 0 && FactsOfPath(place.target, existing) == 0 &&
        source.device == existing.device && source.inode == existing.inode) {
        ReportProblem(place.target, "is the log itself; the copy must go elsewhere");
        return kExitFailed;
    }

    TemporaryCopy copy;
    if (!copy.Create(place, log.shape().permissions) || !CopyLog(request, log, copy, place)) return kExitFailed;
    LogTally tally;
    if (!VerifyCopy(log, copy, place, tally)) return kExitFailed;

    const int closed = CloseFile(copy.fd);
    copy.fd = -1;
    int error = closed != 0 ? closed : RenameFile(copy.path, place.target);
    if (error != 0) {
        ReportProblem(place.target, std::string("cannot put the copy in place: ") + std::strerror(error));
        return kExitFailed;
    }
    copy.Placed();
    if (error = SyncFolder(place.folder); error != 0) {
        ReportProblem(place.folder, std::string("cannot flush the folder of the copy: ") + std::strerror(error));
        return kExitFailed;
    }

    std::printf("%s copied to %s: %s\n", request.file.c_str(), place.target.c_str(),
                DescribeTally(tally, log.shape()).c_str());
    if (std::fflush(stdout) != 0) return kExitFailed;
    if (tally.bad_lines > 0) {
        ReportProblem(request.file, "the copy is in place, but " + std::to_string(tally.bad_lines) +
                                        (tally.bad_lines == 1 ? " line is not a whole record" : " lines are not whole records") +
                                        " (talvorin-log check lists them)");
        return kExitFailed;
    }
    return kExitDone;
}

}  // namespace talvorin
