// talvorin-log export: the records as CSV, JSON Lines or a workbook on standard output.
#include <algorithm>
#include <cstring>

#include "commands.h"
#include "log_report.h"
#include "forms/output_buffer.h"
#include "platform/all_bytes.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/temp_file.h"
#include "platform/tty.h"
#include "forms/record_workbook.h"

namespace talvorin {

namespace {

constexpr int kStandardOutput = 1;
constexpr const char* kSkipBadHint = " (--skip-bad leaves such lines out)";

// The records an export writes: those of the log that the request's dates
// select. A line that is not a whole record is reported and left out with
// --skip-bad, else it ends the reading.
class SelectedRecords {
public:
    SelectedRecords(const Request& request, LogReader& reader) : request_(request), reader_(reader) {}

    // The next record to write; false at the end of the text, at a bad line
    // that stops the export (stopped_at_bad_line), or on a failed read.
    bool Next(LogLine& line)
    {
        while (reader_.Next(line)) {
            if (line.fault != LineFault::None) {
                if (request_.skip_bad) {
                    ReportProblem(request_.file, DescribeBadLine(line) + " - left out");
                    continue;
                }
                stopped_at_bad_line_ = true;
                return false;
            }
            const std::optional<bool> selected = IsSelected(line.record.answers[0]);
            if (!selected) ++undated_;
            if (selected.value_or(false)) return true;
        }
        return false;
    }

    bool stopped_at_bad_line() const { return stopped_at_bad_line_; }

    // Once the records are written: the ones left out for their date.
    void ReportUndated() const
    {
        if (undated_ == 0) return;
        ReportProblem(request_.file, std::to_string(undated_) +
                                         (undated_ == 1 ? " record left out: its date does not"
                                                        : " records left out: their date does not") +
                                         " read as month-day-year");
    }

private:
    // Whether the date lies within what the request selects; none when the
    // selection asks for dates and the answer does not read as one.
    std::optional<bool> IsSelected(std::string_view date_answer) const
    {
        if (!request_.from && !request_.to) return true;
        const std::optional<FormDate> date = ReadFormDate(date_answer);
        if (!date) return std::nullopt;
        return (!request_.from || *request_.from <= *date) && (!request_.to || *date <= *request_.to);
    }

    const Request& request_;
    LogReader& reader_;
    uint64_t undated_ = 0;
    bool stopped_at_bad_line_ = false;
};

int ReportOutputFailure(int error)
{
    ReportProblem("standard output", std::string("cannot write: ") + std::strerror(error));
    return kExitFailed;
}

int ExportText(const Request& request, LogReader& reader)
{
    const RecordFormatter formatter(request.format);
    OutputBuffer out(kStandardOutput);

    const std::string_view header = formatter.Header();
    char* room = out.Room(header.size());
    if (room == nullptr) return ReportOutputFailure(out.error());
    if (!header.empty()) std::memcpy(room, header.data(), header.size());
    out.Advance(room + header.size());

    SelectedRecords records(request, reader);
    LogLine line;
    while (records.Next(line)) {
        room = out.Room(RecordFormatter::MostBytes(line.record));
        if (room == nullptr) return ReportOutputFailure(out.error());
        out.Advance(formatter.Put(line.record, room));
    }
    if (records.stopped_at_bad_line()) {
        // What was exported before the line goes out; it is not the whole log.
        const bool flushed = out.Flush();
        ReportProblem(request.file,
                      DescribeBadLine(line) + " - the export stops here and is incomplete" + kSkipBadHint);
        if (!flushed) ReportOutputFailure(out.error());
        return kExitFailed;
    }
    if (!reader.error().empty()) {
        out.Flush();
        ReportProblem(request.file, reader.error() + " - the export is incomplete");
        return kExitFailed;
    }
    if (!out.Flush()) return ReportOutputFailure(out.error());
    records.ReportUndated();
    return kExitDone;
}

// The workbook's file while it is made and sent: private to this user,
// removed at the end, also when the process is ended from outside.
class WorkbookFile {
public:
    ~WorkbookFile()
    {
        if (fd >= 0) CloseFile(fd);
        Remove();
    }
    int Create() { return CreateTemporaryFile("talvorin-log.xlsx", fd, path); }
    // The name goes once the file is written; what it holds stays open here.
    void Remove()
    {
        if (path.empty()) return;
        RemoveFile(path);
        path.clear();
        StopRemovingOnEnd();
    }

    int fd = -1;
    std::string path;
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
    WorkbookFile file;
    if (const int error = file.Create(); error != 0) {
        ReportProblem(scratch, std::string("cannot make the workbook there: ") + std::strerror(error));
        return kExitFailed;
    }
    RecordWorkbook workbook;
    if (!workbook.Open(file.path, scratch, MayPassFourGiB(reader.shape().text_end))) {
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
    file.Remove();
    if (const int sent = SendWorkbook(file.fd); sent != kExitDone) return sent;
    records.ReportUndated();
    return kExitDone;
}

}  // namespace

int RunExport(const Request& request)
{
    if (request.format == ExportFormat::Xlsx && IsTerminal(kStandardOutput)) {
        ReportProblem("export", "a workbook is not for the terminal: send standard output to a file (> records.xlsx)");
        return kExitUsage;
    }
    LogReader reader;
    if (!reader.Open(request.file)) {
        ReportProblem(request.file, reader.error());
        return kExitFailed;
    }
    return request.format == ExportFormat::Xlsx ? ExportWorkbook(request, reader) : ExportText(request, reader);
}

}  // namespace talvorin
