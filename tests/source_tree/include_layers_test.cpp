// The include graph runs one way (no folder reaches a layer above it), only the
// operating-system layer includes the system's own interface, and every source
// file opens with its purpose line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace talvorin {
namespace {

namespace fs = std::filesystem;

// What a folder of src/ may include: whole folders (itself among them) and
// single headers of other folders.
struct LayerRule {
    std::set<std::string> folders;
    std::set<std::string> headers;
};

// The console's interfaces: all that the terminal driver may know of the console.
const std::set<std::string> kConsoleInterfaces = {"console/display.h", "console/key.h", "console/keyboard.h",
                                                  "console/handover.h"};

// The layers of src/ from the bottom up. The log and the console are side by
// side; the system command runner takes the console back after a command, so it
// sits above the console. The terminal driver knows the operating system and
// the console's interfaces, never the console itself; the flow joins them all.
const std::map<std::string, LayerRule>& LayerRules()
{
    static const std::map<std::string, LayerRule> rules = {
        {"common", {{"common"}, {}}},
        {"platform", {{"common", "platform"}, {}}},
        {"console", {{"common", "platform", "console"}, {}}},
        {"log", {{"common", "platform", "log"}, {}}},
        {"terminal", {{"common", "platform", "terminal"}, kConsoleInterfaces}},
        {"system", {{"common", "platform", "console", "system"}, {}}},
        {"flow", {{"common", "platform", "console", "log", "terminal", "system", "flow"}, {}}},
    };
    return rules;
}

// The commands beside the program use every layer under the flow and their own folder.
const std::set<std::string> kToolMayInclude = {"common", "platform", "console", "log", "terminal", "system"};

// The rooms of the log tool (tools/logtool) from the bottom up: reading the log,
// the forms an export writes, the chain's database; the commands above them all.
// A room includes the program's layers under the flow, itself and the rooms below it.
const std::map<std::string, std::set<std::string>>& LogToolRooms()
{
    static const std::map<std::string, std::set<std::string>> rooms = {
        {"reading", {"reading"}},
        {"forms", {"reading", "forms"}},
        {"central", {"reading", "forms", "central"}},
        {"", {"reading", "forms", "central"}},
    };
    return rooms;
}

// What the back office (tools/office) may include beyond the layers under the
// flow: the log tool's rooms for reading the log, its export forms and the
// chain's database, and its own rooms.
const std::set<std::string> kOfficeMayInclude = {"reading", "forms", "central", "search", "sources",
                                                 "access",  "http",  "pages"};

// The first folder of an include path, or "" for a header beside the includer.
std::string FirstFolder(const std::string& path)
{
    const size_t slash = path.find('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Whether a file of the log tool ("tools/logtool/[ROOM/]NAME") may include
// `header`, whose first folder is `target`. A header named without a folder
// from inside a room would be found in the tool's top folder when it is not
// beside the includer, so there it must be beside it.
bool LogToolIncludeAllowed(const fs::path& file, const std::string& header, const std::string& target)
{
    const bool in_room = std::distance(file.begin(), file.end()) > 3;
    if (target.empty())
        return !in_room || fs::exists(fs::path(TALVORIN_SOURCE_DIR) / file.parent_path() / header);
    if (kToolMayInclude.count(target) == 1) return true;
    const auto room = LogToolRooms().find(in_room ? std::next(file.begin(), 2)->string() : "");
    return room != LogToolRooms().end() && room->second.count(target) == 1;
}

// Whether `file` (relative to the top of the tree, e.g. "src/log/intake_log.h")
// may include the header written as `#include "header"`.
bool IncludeAllowed(const std::string& file, const std::string& header)
{
    const fs::path relative(file);
    auto part = relative.begin();
    const std::string top = part->string();
    const std::string folder = (++part)->string();
    const std::string target = FirstFolder(header);
    if (top == "tools" && folder == "logtool") return LogToolIncludeAllowed(relative, header, target);
    if (top == "tools" && folder == "office") {
        // A header without a folder is the office's own: beside the includer or at the office's top
        // (the log tool's top folder is on the include path too).
        const fs::path root(TALVORIN_SOURCE_DIR);
        if (target.empty())
            return header == "version.h" || fs::exists(root / relative.parent_path() / header) ||
                   fs::exists(root / "tools/office" / header);  // version.h: made by the build
        return kToolMayInclude.count(target) == 1 || kOfficeMayInclude.count(target) == 1;
    }
    if (target.empty()) return true;  // beside the includer, in its own folder
    if (top == "src") {
        const auto rule = LayerRules().find(folder);
        if (rule == LayerRules().end()) return false;
        return rule->second.folders.count(target) == 1 || rule->second.headers.count(header) == 1;
    }
    if (top == "tools") return target == folder || kToolMayInclude.count(target) == 1;
    return true;  // tests, fuzzers and benchmarks may use every layer
}

struct IncludeCase {
    const char* file;
    const char* header;
    bool allowed;
};

TEST(IncludeLayers, RuleRefusesUpwardAndSidewaysArrows)
{
    const IncludeCase cases[] = {
        {"src/log/intake_log.h", "common/text.h", true},
        {"src/log/intake_log.h", "console/console.h", false},
        {"src/log/intake_log.h", "terminal/session.h", false},
        {"src/console/console.h", "log/intake_log.h", false},
        {"src/console/console.h", "flow/messages.h", false},
        {"src/console/console.h", "terminal/render.h", false},
        {"src/console/ask_question.h", "platform/clock.h", true},
        {"src/common/failure.h", "platform/files.h", false},
        {"src/platform/files.cpp", "common/failure.h", true},
        {"src/platform/files.cpp", "console/display.h", false},
        {"src/platform/files.cpp", "terminal/terminfo.h", false},
        {"src/terminal/session.h", "console/display.h", true},
        {"src/terminal/session.h", "console/handover.h", true},
        {"src/terminal/terminal_keyboard.h", "console/keyboard.h", true},
        {"src/terminal/key_decoder.h", "console/key.h", true},
        {"src/terminal/session.h", "console/console.h", false},
        {"src/terminal/render.cpp", "console/image_format.h", false},
        {"src/terminal/session.cpp", "platform/signals.h", true},
        {"src/terminal/render.cpp", "common/charset.h", true},
        {"src/terminal/session.cpp", "log/intake_log.h", false},
        {"src/terminal/session.cpp", "system/command.h", false},
        {"src/terminal/session.cpp", "flow/screens.h", false},
        {"src/system/command.h", "console/console.h", true},
        {"src/system/command.h", "terminal/session.h", false},
        {"src/system/command.h", "flow/screens.h", false},
        {"src/flow/screens.cpp", "system/command.h", true},
        {"src/flow/main.cpp", "terminal/session.h", true},
        {"src/terminal/key_decoder.cpp", "support/console_fakes.h", false},
        {"src/tools/main.cpp", "common/text.h", false},
        {"src/log/intake_log.cpp", "intake_log.h", true},
        {"tools/print/printout.cpp", "log/end_of_text.h", true},
        {"tools/screenimage/show_image.cpp", "terminal/render.h", true},
        {"tools/print/printout.cpp", "flow/messages.h", false},
        {"tools/print/printout.cpp", "screenimage/image_source.h", false},
        {"tools/screenimage/main.cpp", "screenimage/image_source.h", true},
        {"tools/office/sources/log_source.cpp", "reading/log_reader.h", true},
        {"tools/office/pages/export_stream.cpp", "forms/export_format.h", true},
        {"tools/office/sources/database_source.cpp", "central/database.h", true},
        {"tools/office/office_app.cpp", "pages/record_pages.h", true},
        {"tools/office/search/record_match.h", "platform/files.h", true},
        {"tools/office/pages/page_frame.cpp", "flow/messages.h", false},
        {"tools/office/sources/log_source.cpp", "commands.h", false},
        {"tools/office/main.cpp", "command_line.h", true},
        {"tools/office/http/http_server.cpp", "screenimage/image_source.h", false},
        {"tests/log/append_test.cpp", "flow/messages.h", true},
        {"tools/logtool/push_command.cpp", "central/database.h", true},
        {"tools/logtool/push_command.cpp", "log/intake_log.h", true},
        {"tools/logtool/central/copy_row_writer.cpp", "reading/form_date.h", true},
        {"tools/logtool/forms/export_format.h", "reading/record_line.h", true},
        {"tools/logtool/reading/log_reader.h", "forms/pc_utf8.h", false},
        {"tools/logtool/forms/pc_utf8.cpp", "central/database.h", false},
        {"tools/logtool/reading/log_reader.cpp", "commands.h", false},
        {"tools/logtool/check_command.cpp", "commands.h", true},
        {"tools/logtool/central/database.cpp", "flow/messages.h", false},
        {"tools/logtool/central/database.cpp", "screenimage/image_source.h", false},
    };
    for (const IncludeCase& c : cases)
        EXPECT_EQ(IncludeAllowed(c.file, c.header), c.allowed) << c.file << " includes " << c.header;
}

// The operating system's interface, as opposed to the C++ and C libraries and
// the libraries the project is built on (terminfo, libxlsxwriter, libpq): the
// headers of system calls, signals, terminals and the locale's data.
bool IsSystemHeader(const std::string& header)
{
    static const std::set<std::string> headers = {
        "aio.h", "csignal", "dirent.h", "dlfcn.h", "fcntl.h", "glob.h", "grp.h", "langinfo.h", "libgen.h",
        "mntent.h", "mqueue.h", "netdb.h", "poll.h", "pthread.h", "pty.h", "pwd.h", "sched.h", "semaphore.h",
        "signal.h", "spawn.h", "syslog.h", "termios.h", "unistd.h", "utmp.h", "wordexp.h",
    };
    for (const char* folder : {"sys/", "arpa/", "net/", "netinet/", "linux/", "asm/"})
        if (header.rfind(folder, 0) == 0) return true;
    return headers.count(header) == 1;
}

// Whether `file` may include the header written as `#include <header>`: the
// system's headers belong to src/platform alone.
bool SystemHeaderAllowed(const std::string& file, const std::string& header)
{
    if (!IsSystemHeader(header)) return true;
    if (file.rfind("src/platform/", 0) == 0) return true;
    return file.rfind("src/", 0) != 0 && file.rfind("tools/", 0) != 0;  // tests, fuzzers, benchmarks
}

TEST(SystemHeaders, RuleKeepsThemInThePlatform)
{
    const IncludeCase cases[] = {
        {"src/platform/files.cpp", "unistd.h", true},
        {"src/platform/process.h", "sys/types.h", true},
        {"src/platform/signals.h", "termios.h", true},
        {"src/terminal/terminal_keyboard.cpp", "poll.h", false},
        {"src/terminal/render.cpp", "unistd.h", false},
        {"src/terminal/session.cpp", "sys/ioctl.h", false},
        {"src/terminal/session.h", "termios.h", false},
        {"src/platform/tty.cpp", "sys/ioctl.h", true},
        {"src/log/intake_log.cpp", "fcntl.h", false},
        {"src/flow/main.cpp", "signal.h", false},
        {"src/flow/main.cpp", "csignal", false},
        {"src/console/console.cpp", "poll.h", false},
        {"src/system/command.cpp", "sys/wait.h", false},
        {"src/common/text.h", "langinfo.h", false},
        {"tools/print/lp_client.cpp", "sys/mman.h", false},
        {"tools/logtool/backup_command.cpp", "unistd.h", false},
        {"tools/screenimage/show_image.cpp", "termios.h", false},
        {"tools/logtool/main.cpp", "cstdio", true},
        {"tools/logtool/export_command.cpp", "xlsxwriter.h", true},
        {"src/terminal/terminfo.cpp", "term.h", true},
        {"src/flow/main.cpp", "clocale", true},
        {"tests/terminal/session_test.cpp", "unistd.h", true},
        {"bench/pause.cpp", "sys/wait.h", true},
    };
    for (const IncludeCase& c : cases)
        EXPECT_EQ(SystemHeaderAllowed(c.file, c.header), c.allowed) << c.file << " includes <" << c.header << ">";
}

// One line a finding, for the failure message.
std::string Lines(const std::vector<std::string>& findings)
{
    std::string text;
    for (const std::string& finding : findings) text += finding + "\n";
    return text;
}

bool IsSourceFile(const fs::path& path)
{
    return path.extension() == ".cpp" || path.extension() == ".h";
}

// Every C++ source file under the given top folders, relative to the tree's top.
std::vector<std::string> SourceFiles(const std::vector<std::string>& tops)
{
    const fs::path root(TALVORIN_SOURCE_DIR);
    std::vector<std::string> files;
    for (const std::string& top : tops) {
        if (!fs::exists(root / top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top))
            if (entry.is_regular_file() && IsSourceFile(entry.path()))
                files.push_back(fs::relative(entry.path(), root).string());
    }
    EXPECT_FALSE(files.empty()) << "no sources found under " << root;
    return files;
}

// The includes of a file written with `open` ('"' or '<'), in order.
std::vector<std::string> Includes(const std::string& file, char open)
{
    std::ifstream in(fs::path(TALVORIN_SOURCE_DIR) / file);
    std::vector<std::string> headers;
    const std::string directive = std::string("#include ") + open;
    const char close = open == '<' ? '>' : '"';
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(directive, 0) != 0) continue;
        const size_t end = line.find(close, directive.size());
        if (end != std::string::npos) headers.push_back(line.substr(directive.size(), end - directive.size()));
    }
    return headers;
}

TEST(IncludeLayers, NoIncludeInTheTreePointsUpward)
{
    std::vector<std::string> wrong;
    for (const std::string& file : SourceFiles({"src", "tools"}))
        for (const std::string& header : Includes(file, '"'))
            if (!IncludeAllowed(file, header)) wrong.push_back(file + " includes " + header);
    EXPECT_TRUE(wrong.empty()) << Lines(wrong);
}

TEST(SystemHeaders, NoneOutsideThePlatform)
{
    std::vector<std::string> wrong;
    for (const std::string& file : SourceFiles({"src", "tools"}))
        for (const std::string& header : Includes(file, '<'))
            if (!SystemHeaderAllowed(file, header)) wrong.push_back(file + " includes <" + header + ">");
    EXPECT_TRUE(wrong.empty()) << Lines(wrong);
}

TEST(PurposeLines, EverySourceFileOpensWithOne)
{
    std::vector<std::string> missing;
    for (const std::string& file : SourceFiles({"src", "tools", "tests", "fuzz", "bench"})) {
        std::ifstream in(fs::path(TALVORIN_SOURCE_DIR) / file);
        std::string first;
        std::getline(in, first);
        if (first.rfind("// ", 0) != 0 || first.size() < 8) missing.push_back(file);
    }
    EXPECT_TRUE(missing.empty()) << "no purpose line:\n" << Lines(missing);
}

}  // namespace
}  // namespace talvorin
