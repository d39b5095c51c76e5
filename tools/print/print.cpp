// PRINT FILE: the system's print command. Sends FILE to the default printer of
// the print service through lp, converted from the screen's character set to
// UTF-8, and says in one line what is missing when it cannot.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "log/locked_text_end.h"
#include "lp_client.h"
#include "platform/all_bytes.h"
#include "platform/files.h"
#include "printout.h"
#include "version.h"

namespace talvorin {
namespace {

constexpr const char* kUsage =
    "Usage: PRINT FILE\n"
    "       PRINT -h | --help | --version\n"
    "Prints FILE on the default printer (lp's default destination; PRINTER or\n"
    "LPDEST choose another), its characters as the screen shows them.\n";

// The one line a wrong command line gets after what is wrong with it.
constexpr const char* kUsageLine = "Usage: PRINT FILE (PRINT --help tells more)\n";

// The file is read and sent this much at a time, however long it is.
constexpr size_t kChunk = 64 * 1024;

int Complain(const std::string& what)
{
    std::fprintf(stderr, "PRINT: %s\n", what.c_str());
    return 1;
}

int Misuse(const std::string& what)
{
    std::fprintf(stderr, "PRINT: %s\n%s", what.c_str(), kUsageLine);
    return 2;
}

std::string FirstLine(std::string_view text)
{
    const size_t end = text.find('\n');
    return std::string(text.substr(0, end));
}

std::string ReadError(int error)
{
    if (error == kNotOrdinaryFile) return "not an ordinary file";
    if (error == kFileGotShorter) return "it got shorter while it was read";
    return std::strerror(error);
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

// The log open at `fd` with the text up to `text_end`, as it goes to lp.
class LogFeed {
public:
    LogFeed(int fd, int64_t text_end) : fd_(fd), text_end_(text_end), codes_(kChunk) {}

    int operator()(int out)
    {
        std::string text;
        for (int64_t offset = 0; offset < text_end_;) {
            const int64_t left = text_end_ - offset;
            const size_t want = left < static_cast<int64_t>(kChunk) ? static_cast<size_t>(left) : kChunk;
            read_error_ = ReadAllAt(fd_, offset, codes_.data(), want);
            if (read_error_ != 0) return read_error_;
            text.clear();
            AppendPrintable(std::string_view(codes_.data(), want), text);
            size_t written = 0;
            if (const int error = WriteAllBytes(out, text.data(), text.size(), written); error != 0) return error;
            offset += static_cast<int64_t>(want);
        }
        return 0;
    }

    int read_error() const { return read_error_; }

private:
    const int fd_;
    const int64_t text_end_;
    std::vector<char> codes_;
    int read_error_ = 0;
};

// The log open at `fd`, closed when it goes.
struct OpenLog {
    ~OpenLog()
    {
        if (fd >= 0) CloseFile(fd);
    }
    int fd = -1;
};

int Print(const std::string& name)
{
    const std::string cannot_read = "cannot read " + name + ": ";
    // A FIFO or a device is refused before anything waits on it, as is a link another account planted.
    OpenLog log;
    if (const int error = OpenReadOnly(name, log.fd); error != 0) return Complain(cannot_read + ReadError(error));
    FileFacts facts;
    if (const int error = FactsOfFile(log.fd, facts); error != 0) return Complain(cannot_read + ReadError(error));
    if (facts.kind == FileKind::Folder) return Complain(cannot_read + ReadError(EISDIR));
    if (facts.kind != FileKind::Ordinary) return Complain(cannot_read + ReadError(kNotOrdinaryFile));

    // Where the text ends is taken under the append's lock: no record half written is printed.
    TextEnd end;
    if (const int error = FindTextEndUnderLock(log.fd, end); error != 0) {
        if (end.lock_refused && error == EAGAIN) return Complain(cannot_read + "another program holds it locked");
        return Complain(cannot_read + ReadError(error));
    }
    if (end.text_end == 0) return Complain(name + " holds no text - there is nothing to print");

    // The text goes as plain UTF-8 text whatever it holds, so that the queue's
    // own text filters print it rather than guessing its type.
    LogFeed feed(log.fd, end.text_end);
    const ClientRun lp = RunClient({"lp", "-o", "document-format=text/plain", "-t", name}, std::ref(feed), false);
    if (lp.start_error == ENOENT)
        return Complain("the lp command is missing - install the cups-client package");
    if (lp.start_error != 0)
        return Complain(std::string("cannot start lp: ") + std::strerror(lp.start_error));
    if (feed.read_error() != 0) return Complain(cannot_read + ReadError(feed.read_error()));
    if (!lp.succeeded) return ExplainRefusal(lp);
    std::fputs(lp.errors.c_str(), stderr);
    return 0;
}

}  // namespace
}  // namespace talvorin

int main(int argc, char** argv)
{
    using namespace talvorin;
    std::vector<std::string_view> files;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (options_end || word.size() < 2 || word.front() != '-') {
            files.push_back(word);
        } else if (word == "--") {
            options_end = true;
        } else if (word == "-h" || word == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (word == "--version") {
            std::printf("PRINT %s\n", kVersion);
            return 0;
        } else {
            return Misuse("unknown option " + std::string(word));
        }
    }
    if (files.empty()) return Misuse("no FILE named");
    if (files.size() > 1) return Misuse("one FILE at a time, not " + std::string(files[1]));
    return Print(std::string(files.front()));
}
