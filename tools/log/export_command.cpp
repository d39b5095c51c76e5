// talvorin-log export: the records as CSV or JSON Lines on standard output.
#include <cstring>

#include "commands.h"
#include "log_report.h"
#include "output_buffer.h"

namespace talvorin {

namespace {

constexpr int kStandardOutput = 1;

// Whether the record's date lies within what the request selects; none when the
// selection asks for dates and the record's does not read as one.
std::optional<bool> IsSelected(const Request& request, std::string_view date_answer)
{
    // Without bounds the date is never read, so a record whose date cannot be read is exported
    // like the others and none goes into the undated count.
    if (!request.from && !request.to) return true;
    const std::optional<FormDate> date = ReadFormDate(date_answer);
    if (!date) return std::nullopt;
    // Both bounds are inclusive, and an absent bound leaves its side open.
    return (!request.from || *request.from <= *date) && (!request.to || *date <= *request.to);
}

int ReportOutputFailure(const OutputBuffer& out)
{
    ReportProblem("standard output", std::string("cannot write: ") + std::strerror(out.error()));
    return kExitFailed;
}

}  // namespace

int RunExport(const Request& request)
{
    LogReader reader;
    if (!reader.Open(request.file)) {
        ReportProblem(request.file, reader.error());
        return kExitFailed;
    }
    const RecordFormatter formatter(request.format);
    OutputBuffer out(kStandardOutput);

    const std::string_view header = formatter.Header();
    char* room = out.Room(header.size());
    if (room == nullptr) return ReportOutputFailure(out);
    // An empty header may come with a null data pointer, which memcpy must not get even for zero
    // bytes.
    if (!header.empty()) std::memcpy(room, header.data(), header.size());
    out.Advance(room + header.size());

    uint64_t undated = 0;
    LogLine line;
    // Next gives false at the end of the log and after a read error alike; reader.error() tells
    // them apart once the loop is over.
    while (reader.Next(line)) {
        if (line.fault != LineFault::None) {
            if (request.skip_bad) {
                ReportProblem(request.file, DescribeBadLine(line) + " - left out");
                continue;
            }
            // What was exported before the line goes out; it is not the whole log.
            const bool flushed = out.Flush();
            ReportProblem(request.file, DescribeBadLine(line) +
                                            " - the export stops here and is incomplete"
                                            " (--skip-bad leaves such lines out)");
            // The flush was tried before the bad line was reported, so a failed write adds a
            // second message; the exit code is kExitFailed either way.
            if (!flushed) ReportOutputFailure(out);
            return kExitFailed;
        }
        const std::optional<bool> selected = IsSelected(request, line.record.answers[0]);
        if (!selected) ++undated;
        // An undated record has just been counted and is then left out like one beyond the bounds.
        if (!selected.value_or(false)) continue;
        // MostBytes is asked for before anything is written, because Put gets no end of the room
        // to check against. Advance then takes the place where Put really stopped, so only bytes
        // written count as output.
        room = out.Room(RecordFormatter::MostBytes(line.record));
        if (room == nullptr) return ReportOutputFailure(out);
        out.Advance(formatter.Put(line.record, room, reader.readable_end()));
    }
    if (!reader.error().empty()) {
        out.Flush();
        ReportProblem(request.file, reader.error() + " - the export is incomplete");
        return kExitFailed;
    }
    if (!out.Flush()) return ReportOutputFailure(out);
    // Records left out for their date are reported only after the output was flushed, and they
    // leave the exit code at kExitDone.
    if (undated > 0) {
        ReportProblem(request.file, std::to_string(undated) +
                                        (undated == 1 ? " record left out: its date does not"
                                                      : " records left out: their date does not") +
                                        " read as month-day-year");
    }
    return kExitDone;
}

}  // namespace talvorin
