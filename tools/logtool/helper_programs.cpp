// Finding and running talvorin-log's helper programs.
#include "helper_programs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>

#include "commands.h"
#include "platform/process.h"

namespace talvorin {

// Picks the helper program for a parsed command line, starts it, and serves as the helper's own
// main. The starting process asks HelperFor and, unless the answer is None, RunInHelper replaces
// it with the helper, handing the arguments on unparsed. The helper parses them again in
// RunAsHelper and asks HelperFor once more, so both processes go by the same rule.
Helper HelperFor(const Request& request)
{
    if (request.kind != Request::Kind::Run) return Helper::None;
    if (request.command == Command::Push || request.command == Command::Setup) return Helper::Push;
    if (request.command == Command::Export && request.format == ExportFormat::Xlsx) return Helper::Workbook;
    return Helper::None;
}

const char* HelperName(Helper helper)
{
    switch (helper) {
    case Helper::Push: return "talvorin-log-push";
    case Helper::Workbook: return "talvorin-log-workbook";
    case Helper::None: break;
    }
    return "talvorin-log";
}

int RunInHelper(Helper helper, char** argv)
{
    const std::string name = HelperName(helper);
    std::string program;
    int error = OwnProgramPath(program);
    if (error == 0) {
        // The slash stays: /opt/bin/talvorin-log gives /opt/bin/. With no slash, npos + 1 wraps to
        // 0 and the folder is empty.
        const std::string folder = program.substr(0, program.rfind('/') + 1);
        // Beside this program in a build tree, else where the installation puts
        // helpers, found from here so that an installation may be moved.
        for (const std::string& path : {folder + name, folder + TALVORIN_HELPERS_FROM_BIN "/" + name}) {
            argv[0] = const_cast<char*>(path.c_str());
            error = ReplaceProcess(path, argv);
            // Only a missing file leads on to the second place; another error, such as EACCES,
            // ends the search so that the message below reports it.
            if (error != ENOENT) break;
        }
    }
    std::fprintf(stderr, "talvorin-log: cannot run its helper %s: %s\n", name.c_str(), std::strerror(error));
    return kExitFailed;
}

int RunAsHelper(Helper helper, int argc, char** argv, int (*run)(const Request&))
{
    const auto read = ReadCommandLine(argc, argv);
    if (const auto* misuse = std::get_if<UsageError>(&read)) {
        std::fprintf(stderr, "talvorin-log: %s\n", misuse->message.c_str());
        return kExitUsage;
    }
    const Request& request = std::get<Request>(read);
    // Help and version requests map to None, so a helper refuses those too.
    if (HelperFor(request) != helper) {
        std::fprintf(stderr, "%s: talvorin-log runs it for its own command line; run talvorin-log instead\n",
                     HelperName(helper));
        return kExitUsage;
    }
    return run(request);
}

}  // namespace talvorin
