// talvorin-log: gets the records out of the intake log (export), checks it
// (check), copies it safely while counters append to it (backup) and sends
// its new records into a PostgreSQL database (push), whose tables the
// chain's admin sets up (setup). The push, the set-up and the workbook export
// run in helper programs (helper_programs.h).
#include <cstdio>
#include <variant>

#include "command_line.h"
#include "commands.h"
#include "helper_programs.h"
#include "version.h"

int main(int argc, char** argv)
{
    using namespace talvorin;
    const auto read = ReadCommandLine(argc, argv);
    if (const auto* misuse = std::get_if<UsageError>(&read)) {
        std::fprintf(stderr, "talvorin-log: %s\n", misuse->message.c_str());
        return kExitUsage;
    }
    const Request& request = std::get<Request>(read);
    switch (request.kind) {
    case Request::Kind::Help: std::fputs(UsageText().c_str(), stdout); return kExitDone;
    case Request::Kind::CommandHelp: std::fputs(CommandHelpText(request.command).c_str(), stdout); return kExitDone;
    case Request::Kind::Version: std::printf("talvorin-log %s\n", kVersion); return kExitDone;
    case Request::Kind::Run: break;
    }
    if (const Helper helper = HelperFor(request); helper != Helper::None) return RunInHelper(helper, argv);
    switch (request.command) {
    case Command::Export: return RunExport(request);
    case Command::Check: return RunCheck(request);
    case Command::Backup: return RunBackup(request);
    case Command::Push:
    case Command::Setup: break;  // talvorin-log-push
    }
    return kExitFailed;
}
