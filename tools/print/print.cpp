// PRINT FILE: the system's print command. Sends FILE to the default printer of
// the print service through lp, converted from the screen's character set to
// UTF-8, and says in one line what is missing when it cannot.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "lp_client.h"
#include "platform/all_bytes.h"
#include "printout.h"
#include "version.h"

namespace talvorin {
namespace {

constexpr const char* kUsage =
    "Usage: PRINT FILE\n"
    "       PRINT --help | --version\n"
    "Prints FILE on the default printer (lp's default destination; PRINTER or\n"
    "LPDEST choose another), its characters as the screen shows them.\n";

int Complain(const std::string& what)
{
    std::fprintf(stderr, "PRINT: %s\n", what.c_str());
    return 1;
}

std::string FirstLine(std::string_view text)
{
    const size_t end = text.find('\n');
    return std::string(text.substr(0, end));
}

// lp refused the job: tell the usual reasons apart by asking lpstat, and
// otherwise pass on what lp said.
int ExplainRefusal(const ClientRun& lp)
{
    const ClientRun scheduler = AskLpstat("-r");
    if (scheduler.output.find("scheduler is not running") != std::string::npos)
        return Complain("the print service is not running - start it with: service cups start");
    const ClientRun destination = AskLpstat("-d");
    if (destination.output.find("no system default destination") != std::string::npos)
        return Complain("no default printer is set - choose one with: lpadmin -d QUEUE");
    const std::string said = FirstLine(lp.errors);
    return Complain(said.empty() ? std::string("lp could not print the file") : said);
}

int Print(const char* name)
{
    std::string bytes;
    if (const int error = ReadWholeFile(name, bytes))
        return Complain(std::string("cannot read ") + name + ": " + std::strerror(error));

    const std::string text = PrintableText(bytes);
    if (text.empty()) return Complain(std::string(name) + " holds no text - there is nothing to print");

    // The text goes as plain UTF-8 text whatever it holds, so that the queue's
    // own text filters print it rather than guessing its type.
    const ClientRun lp = RunClient({"lp", "-o", "document-format=text/plain", "-t", name}, text, false);
    if (lp.start_error == ENOENT)
        return Complain("the lp command is missing - install the cups-client package");
    if (lp.start_error != 0)
        return Complain(std::string("cannot start lp: ") + std::strerror(lp.start_error));
    if (!lp.succeeded) return ExplainRefusal(lp);
    std::fputs(lp.errors.c_str(), stderr);
    return 0;
}

}  // namespace
}  // namespace talvorin

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(talvorin::kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("PRINT %s\n", talvorin::kVersion);
        return 0;
    }
    if (argc != 2) {
        std::fputs(talvorin::kUsage, stderr);
        return 2;
    }
    return talvorin::Print(argv[1]);
}
