// The fatal report, the break end and the early failure, as written before the console is given back.
#include "flow/run_end.h"

#include <cstdio>

#include "platform/clock.h"

namespace talvorin {

namespace {

constexpr int64_t kPromptDelayNs = 150'000'000;  // the short pause before the key wait

// "Hit any key to return to system" and one key, not echoed.
void PromptForKey(Console& console)
{
    if (!console.input_is_console || !console.output_is_console) return;
    PutChar(console, 13);
    PrintText(console, "Hit any key to return to system");
    SleepNanos(kPromptDelayNs);
    console.keyboard->DiscardKeys();
    Present(console);
    console.keyboard->ReadKey();
    PutChar(console, 13);
}

}  // namespace

Text FailureReportLine(const RunFailure& failure)
{
    char place[16];
    std::snprintf(place, sizeof place, "%04X:%04X", failure.place.segment, failure.place.offset);
    Text line(MessageText(failure.message));
    line += " in module ";
    line += kModuleName;
    line += " at address ";
    line += place;
    return line;
}

void ReportFailure(Console& console, const RunFailure& failure)
{
    SetEcho(console, false);
    HideCursor(console);
    // The report line between two line ends, in one piece.
    Text report(1, '\r');
    report += FailureReportLine(failure);
    report += '\r';
    PrintText(console, report);
    PromptForKey(console);
    Present(console);
}

void ReportBreak(Console& console)
{
    SetEcho(console, false);
    HideCursor(console);
    PromptForKey(console);
    Present(console);
}

void ReportEarlyFailure(Message message)
{
    std::fputs("\r\n", stdout);
    std::fwrite(MessageText(message).data(), 1, MessageText(message).size(), stdout);
    std::fputs("\r\n", stdout);
    std::fflush(stdout);
}

}  // namespace talvorin
