// What the fatal end and the break end show before the console is given back.
#pragma once

#include "console/console.h"
#include "flow/messages.h"

namespace talvorin {

// The module name the fatal report names.
inline constexpr std::string_view kModuleName = "TALVORIN";

// The report line of the fatal end, e.g. "Disk full in module TALVORIN at address 1A2B:0042".
Text FailureReportLine(const RunFailure& failure);

// Writes the fatal report at the cursor, then the key prompt when both standard
// input and standard output are the console.
void ReportFailure(Console& console, const RunFailure& failure);

// The end of a break: "*Break*" is already on the screen; the key prompt follows
// when both standard input and standard output are the console.
void ReportBreak(Console& console);

// A failure before the console exists: a line end, the message, a line end.
void ReportEarlyFailure(Message message);

}  // namespace talvorin
