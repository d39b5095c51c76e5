// talvorin-office: the back office, a small read-only web server that finds
// intakes in the shop's logs or the chain's database; and its accounts.
#include <cstdio>

#include "command_line.h"
#include "version.h"

int main(int argc, char** argv)
{
    using namespace talvorin;
    OfficeCommand command;
    std::string problem;
    if (!ReadOfficeCommand(argc, argv, command, problem)) {
        std::fprintf(stderr, "talvorin-office: %s\n", problem.c_str());
        return kOfficeUsage;
    }
    switch (command.kind) {
        case OfficeCommand::Kind::Help: std::fputs(OfficeUsageText().c_str(), stdout); return kOfficeDone;
        case OfficeCommand::Kind::Version: std::printf("talvorin-office %s\n", kVersion); return kOfficeDone;
        case OfficeCommand::Kind::User: return RunUserCommand(command.user);
        case OfficeCommand::Kind::Serve: break;
    }
    return RunServer(command.serve);
}
