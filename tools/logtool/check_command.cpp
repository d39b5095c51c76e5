// talvorin-log check: is every line a whole record, and what follows the text.
#include <cstdio>

#include "commands.h"
#include "log_report.h"

namespace talvorin {

// Reads the log in one pass: TallyLines fills the tally and hands over the bad lines, which are
// printed as they are met. What lies behind the text is examined after that pass. Exit status 0
// needs no bad line, no hidden byte and a report that was written.
int RunCheck(const Request& request)
{
    LogReader reader;
    if (!reader.Open(request.file)) {
        ReportProblem(request.file, reader.error());
        return kExitFailed;
    }
    LogTally tally;
    const bool read = TallyLines(reader, tally, [&](const LogLine& line) {
        std::printf("%s: %s\n", request.file.c_str(), DescribeBadLine(line).c_str());
    });
    if (!read) {
        std::fflush(stdout);
        ReportProblem(request.file, reader.error());
        return kExitFailed;
    }

    const LogShape& shape = reader.shape();
    const uint64_t hidden = HiddenBytesAfterMark(shape);
    if (hidden > 0) {
        std::printf("%s: offset %lld: text after the end-of-text mark (%llu bytes that are not marks), not read\n",
                    request.file.c_str(), static_cast<long long>(shape.text_end + 1),
                    static_cast<unsigned long long>(hidden));
    }
    const bool clean = tally.bad_lines == 0 && hidden == 0;
    std::printf("%s: %s: %s\n", request.file.c_str(), DescribeTally(tally, shape).c_str(),
                clean ? "clean" : "not clean");
    // Output is buffered, so a full disk may show up at this flush; unchecked, a lost report could
    // still end with status 0.
    if (std::fflush(stdout) != 0) {
        ReportProblem("standard output", "cannot write");
        return kExitFailed;
    }
    return clean ? kExitDone : kExitFailed;
}

}  // namespace talvorin
