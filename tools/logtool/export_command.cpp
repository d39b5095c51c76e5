// talvorin-log export: the records as CSV or JSON Lines on standard output
// (the workbook is workbook_command's, a program of its own).
#include <cstring>

#include "commands.h"
#include "export_records.h"
#include "log_report.h"
#include "forms/output_buffer.h"

namespace talvorin {

namespace {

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

}  // namespace

int RunExport(const Request& request)
{
    LogReader reader;
    if (!reader.Open(request.file)) {
        ReportProblem(request.file, reader.error());
        return kExitFailed;
    }
    return ExportText(request, reader);
}

}  // namespace talvorin
