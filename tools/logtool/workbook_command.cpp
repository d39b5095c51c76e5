// talvorin-log export --format xlsx: the records as a workbook on standard
// output, made by the helper program talvorin-log-workbook.
#include <algorithm>
#include <cstring>
#include <vector>

#include "commands.h"
#include "export_records.h"
#include "log_report.h"
#include "forms/record_workbook.h"
#include "platform/all_bytes.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/temp_file.h"
#include "platform/tty.h"

namespace talvorin {

namespace {

// The workbook's file while it is made and sent: in a folder of its own that
// only this user may enter, removed at the end, also when the process is ended
// from outside. The library's own scratch files go to that folder as well. The
// library is given the names through the folder held open, which no other
// account can turn elsewhere, even in a temporary folder that it may write in.
class WorkbookFile {
public:
    ~WorkbookFile()
    {
        if (file.fd >= 0) CloseFile(file.fd);
        Remove();
    }
    int Create() { return CreateTemporaryFile("talvorin-log.xlsx", file); }
    // Whether the library wrote the workbook into the file made for it: it
    // opens the file again by its name, which must still lead to that file.
    bool WrittenHere() const { return WorkbookWrittenInto(file.fd, file.held_path); }
    // The names go once the file is written; what it holds stays open here.
    void Remove()
    {
        if (file.folder_fd < 0) return;
        RemoveTemporaryFile(file);
    }

    TemporaryFile file;
};

// Whether the sheet's data of a log's text may pass 4 GiB: each byte of an
// answer takes at most 5 in it (&amp; for &), and each row less than 400 for
// its cells' marks.
bool MayPassFourGiB(int64_t text_bytes)
{
    constexpr uint64_t kShortestRecord = 13;
    const auto bytes = static_cast<uint64_t>(text_bytes);
    const uint64_t rows = std::min<uint64_t>(bytes / kShortestRecord + 1, RecordWorkbook::kMostRecords);
    return 5 * bytes + 400 * rows + (uint64_t{1} << 20) >= (uint64_t{1} << 32);
}

// Sends the written workbook to standard output.
int SendWorkbook(int fd)
{
    std::vector<char> buffer(size_t{1} << 20);
    for (int64_t offset = 0;;) {
        size_t got = 0;
        if (const int error = ReadAt(fd, offset, buffer.data(), buffer.size(), got); error != 0) {
            ReportProblem("the workbook", std::string("cannot read it back: ") + std::strerror(error));
            return kExitFailed;
        }
        if (got == 0) return kExitDone;
        size_t written = 0;
        if (const int error = WriteAllBytes(kStandardOutput, buffer.data(), got, written); error != 0)
            return ReportOutputFailure(error);
        offset += static_cast<int64_t>(got);
    }
}

// The workbook is made whole in a temporary file and only then sent: an
// export that stops sends nothing, never a workbook that looks whole.
int ExportWorkbook(const Request& request, LogReader& reader)
{
    const std::string scratch = TemporaryFolder();
    WorkbookFile book;
    if (const int error = book.Create(); error != 0) {
        ReportProblem(scratch, std::string("cannot make the workbook there: ") + std::strerror(error));
        return kExitFailed;
    }
    RecordWorkbook workbook;
    if (!workbook.Open(book.file.held_path, book.file.held_folder, MayPassFourGiB(reader.shape().text_end))) {
        ReportProblem(scratch, workbook.error());
        return kExitFailed;
    }
    SelectedRecords records(request, reader);
    LogLine line;
    while (records.Next(line)) {
        const RecordWorkbook::Added added = workbook.Add(line.record);
        if (added == RecordWorkbook::Added::Yes) continue;
        if (added == RecordWorkbook::Added::Failed) {
            ReportProblem(scratch, workbook.error());
            return kExitFailed;
        }
        if (added == RecordWorkbook::Added::SheetFull) {
            ReportProblem(request.file, "more records than a sheet holds (" +
                                            std::to_string(RecordWorkbook::kMostRecords) +
                                            "): no workbook written; --from and --to export fewer at a time");
            return kExitFailed;
        }
        const std::string too_long = DescribeLine(line, "an answer longer than a spreadsheet cell holds (" +
                                                            std::to_string(RecordWorkbook::kMostCellCharacters) +
                                                            " characters)");
        if (!request.skip_bad) {
            ReportProblem(request.file, too_long + " - no workbook written (--format csv holds it)");
            return kExitFailed;
        }
        ReportProblem(request.file, too_long + " - left out");
    }
    if (records.stopped_at_bad_line()) {
        ReportProblem(request.file, DescribeBadLine(line) + " - the export stops here, no workbook written" + kSkipBadHint);
        return kExitFailed;
    }
    if (!reader.error().empty()) {
        ReportProblem(request.file, reader.error() + " - no workbook written");
        return kExitFailed;
    }
    if (!workbook.Close()) {
        ReportProblem(scratch, workbook.error());
        return kExitFailed;
    }
    if (!book.WrittenHere()) {
        ReportProblem(book.file.path, "the workbook was not written into the file made for it (was it removed or "
                                 "replaced meanwhile?): no workbook sent");
        return kExitFailed;
    }
    book.Remove();
    if (const int sent = SendWorkbook(book.file.fd); sent != kExitDone) return sent;
    records.ReportUndated();
    return kExitDone;
}

}  // namespace

int RunWorkbookExport(const Request& request)
{
    if (IsTerminal(kStandardOutput)) {
        ReportProblem("export", "a workbook is not for the terminal: send standard output to a file (> records.xlsx)");
        return kExitUsage;
    }
    LogReader reader;
    if (!reader.Open(request.file)) {
        ReportProblem(request.file, reader.error());
        return kExitFailed;
    }
    return ExportWorkbook(request, reader);
}

}  // namespace talvorin
