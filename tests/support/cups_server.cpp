// A private CUPS scheduler with a file queue for the printing tests.
#include "support/cups_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/process.h"
#include "support/process_run.h"
#include "testbed/temp_dir.h"

// Runs a cupsd for the tests out of a temporary folder, with one queue that prints into a plain
// file. Building an Instance writes the configuration, starts the daemon, waits until its socket
// takes a connection and then adds the queue, because lpadmin needs a scheduler that answers.
// Started keeps one Instance or one failure text for each kind in the globals below, so the cost
// of starting is paid once. Clients find the scheduler through their environment, which
// EnvironmentWith builds from ClientSettings. A test empties the device file, submits its job, and
// then WaitForPrintout polls until the queue is idle before it reads the file.
extern char** environ;

namespace talvorin::testing {

namespace {

using namespace std::chrono_literals;

constexpr const char* kQueue = "counter";

// A driver that hands every job to the device unchanged: gziptoany copies
// uncompressed input as it is. Raw queues would accept jobs and write nothing.
constexpr const char* kPassThroughPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PASSTHRU.PPD"
*Manufacturer: "Test"
*Product: "(Pass-through file)"
*ModelName: "Pass-through file"
*ShortNickName: "Pass-through file"
*NickName: "Pass-through file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*TTRasterizer: Type42
*cupsFilter: "text/plain 0 gziptoany"
*cupsFilter: "application/octet-stream 0 gziptoany"
*cupsFilter: "application/vnd.cups-raw 0 gziptoany"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4: ""
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
)PPD";

// The scheduler and its admin tools live in sbin, which a user's PATH may lack.
std::string FindCupsProgram(const std::string& name)
{
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = folder + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    // No folder has it: the bare name goes back, and for cupsd StartProcess is then told to search
    // the path.
    return name;
}

// One of the admin tools to its end, found where it lives.
ProcessRun RunCupsTool(std::vector<std::string> args, const std::vector<std::string>& environment)
{
    // args is a copy, so the caller keeps the short name, which Admin puts in its error message.
    args.front() = FindCupsProgram(args.front());
    return RunProcess(args, environment);
}

// A connection that succeeds proves that a process is listening, which the mere presence of the
// socket file would not. Nothing is sent over it.
bool SocketAnswers(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and at most size - 1 bytes are copied, so the path stays
    // null-terminated. A longer path would be cut silently, which is why the Instance constructor
    // refuses one first.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answered;
}

// One running cupsd and its folder; stopped and removed with the object.
class Instance {
public:
    explicit Instance(bool queue_is_default)
    {
        const std::string& base = folder_.path();
        info_.folder = base;
        info_.socket = base + "/cups.sock";
        info_.queue = kQueue;
        info_.device_file = base + "/out/printed";
        info_.queue_is_default = queue_is_default;
        // The terminating null needs a place too: on Linux sun_path has 108 bytes, so a path of
        // 107 characters passes and one of 108 is refused.
        if (info_.socket.size() >= sizeof(sockaddr_un::sun_path))
            throw std::runtime_error("CUPS fixture: socket path too long: " + info_.socket);

        // The filters run as the unprivileged user lp and must reach the spool.
        chmod(base.c_str(), 0711);
        for (const char* sub : {"etc", "spool", "spool/tmp", "cache", "state", "log", "out"})
            std::filesystem::create_directories(base + "/" + sub);
        WriteFile(base + "/etc/cups-files.conf",
                  "ServerRoot " + base + "/etc\n"
                  "RequestRoot " + base + "/spool\n"
                  "TempDir " + base + "/spool/tmp\n"
                  "CacheDir " + base + "/cache\n"
                  "StateDir " + base + "/state\n"
                  "ErrorLog " + base + "/log/error_log\n"
                  "AccessLog " + base + "/log/access_log\n"
                  "PageLog " + base + "/log/page_log\n"
                  "Printcap " + base + "/printcap\n"
                  "FileDevice Yes\n"
                  "SystemGroup root\n");
        // The socket only: no Port line, so nothing listens on the network.
        WriteFile(base + "/etc/cupsd.conf",
                  "Listen " + info_.socket + "\n"
                  "Browsing No\n"
                  "WebInterface No\n"
                  "LogLevel warn\n"
                  // Job files are written at once, so that a test can read a job's attributes.
                  "DirtyCleanInterval 0\n"
                  "<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
                  "<Policy default>\n"
                  "  JobPrivateAccess default\n  JobPrivateValues default\n"
                  "  SubscriptionPrivateAccess default\n  SubscriptionPrivateValues default\n"
                  "  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                  "</Policy>\n");
        WriteFile(base + "/passthrough.ppd", kPassThroughPpd);
        WriteFile(info_.device_file, "");

        StartScheduler();
        AddQueue();
    }

    ~Instance()
    {
        // Its state is thrown away with the folder, so there is no need for
        // the orderly stop, which takes about two seconds.
        if (pid_ > 0) {
            // A negative number signals the whole process group that cupsd leads, which
            // own_process_group set up. The check above matters: with pid_ at -1, -pid_ would be
            // 1, the init process. Waiting here means cupsd has ended before folder_ is destroyed,
            // since members go after this body.
            kill(-pid_, SIGKILL);
            WaitForProcess(pid_);
        }
    }

    // A copy would hold the same pid_, and its destructor would kill the scheduler under the other
    // object.
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const CupsScheduler& info() const { return info_; }

private:
    void StartScheduler()
    {
        const std::string& base = folder_.path();
        const int log_fd = open((base + "/log/cupsd.out").c_str(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ProcessStart start;
        start.program = FindCupsProgram("cupsd");
        // -f keeps cupsd in the foreground, so pid_ is the scheduler itself and not a parent that
        // exits at once; both the waitpid below and the destructor rely on that.
        start.args = {"cupsd", "-f", "-c", base + "/etc/cupsd.conf", "-s", base + "/etc/cups-files.conf"};
        start.search_path = true;
        start.environment = EnvironmentWith({"PATH=/usr/sbin:/usr/bin:/sbin:/bin"});
        start.stdout_fd = log_fd;
        start.stderr_fd = log_fd;
        start.own_process_group = true;
        int error = StartProcess(start, pid_);
        // The child writes through its own stdout and stderr, so this process no longer needs the
        // descriptor.
        if (log_fd >= 0) close(log_fd);
        if (error != 0) {
            pid_ = -1;
            throw std::runtime_error(std::string("CUPS fixture: cannot start cupsd: ") + std::strerror(error));
        }
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!SocketAnswers(info_.socket)) {
            int status = 0;
            // WNOHANG gives 0 while cupsd runs and its pid once it has ended, so a rejected
            // configuration is reported at once with the logs and not after the full 10 s.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // waitpid has collected the process and its number may be used again, so it must
                // not be signalled any more.
                pid_ = -1;
                throw std::runtime_error("CUPS fixture: cupsd ended at once: " + Logs());
            }
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("CUPS fixture: cupsd does not answer on " + info_.socket + ": " + Logs());
            std::this_thread::sleep_for(10ms);
        }
    }

    void AddQueue()
    {
        const std::vector<std::string> environment = EnvironmentWith(
            {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "CUPS_SERVER=" + info_.socket,
             "CUPS_SERVERROOT=" + info_.folder + "/etc", "HOME=" + info_.folder});
        Admin({"lpadmin", "-p", kQueue, "-E", "-v", "file://" + info_.device_file, "-P",
               info_.folder + "/passthrough.ppd"}, environment);
        // Comes second because the queue must exist before it can be made the default.
        if (info_.queue_is_default) Admin({"lpadmin", "-d", kQueue}, environment);
    }

    void Admin(const std::vector<std::string>& args, const std::vector<std::string>& environment)
    {
        const ProcessRun run = RunCupsTool(args, environment);
        if (run.exit_code != 0) throw std::runtime_error("CUPS fixture: " + args[0] + " failed: " + run.out + run.err);
    }

    std::string Logs() const
    {
        return ReadFile(folder_.path() + "/log/cupsd.out") + ReadFile(folder_.path() + "/log/error_log");
    }

    TempDir folder_;
    CupsScheduler info_;
    pid_t pid_ = -1;
};

// A kind started once: later calls get the same scheduler, or the same reason
// why it could not start.
const CupsScheduler& Started(std::unique_ptr<Instance>& slot, std::string& failure, bool queue_is_default)
{
    // After a failure the slot stays empty but the text is set, so later calls skip the attempt
    // and throw the same text, without waiting for another timeout.
    if (!slot && failure.empty()) {
        try {
            slot = std::make_unique<Instance>(queue_is_default);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (!slot) throw std::runtime_error(failure);
    return slot->info();
}

std::unique_ptr<Instance> g_with_default;
std::string g_with_default_failure;
std::unique_ptr<Instance> g_without_default;
std::string g_without_default_failure;

// "A=b=c" gives "A". Without an '=' find returns npos and the whole string is the name.
std::string NameOf(const std::string& setting) { return setting.substr(0, setting.find('=')); }

}  // namespace

std::vector<std::string> CupsScheduler::ClientSettings() const
{
    return {"CUPS_SERVER=" + socket, "CUPS_SERVERROOT=" + folder + "/etc", "HOME=" + folder};
}

const CupsScheduler& CupsWithDefaultQueue()
{
    return Started(g_with_default, g_with_default_failure, true);
}

const CupsScheduler& CupsWithoutDefaultQueue()
{
    return Started(g_without_default, g_without_default_failure, false);
}

void ClearPrintout(const CupsScheduler& scheduler) { WriteFile(scheduler.device_file, ""); }

// The job must have been submitted before this call: an idle scheduler ends the loop on the first
// poll, and the file is returned as it stands.
std::string WaitForPrintout(const CupsScheduler& scheduler)
{
    const std::vector<std::string> environment = EnvironmentWith(scheduler.ClientSettings());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const ProcessRun run = RunCupsTool({"lpstat", "-o"}, environment);
        // lpstat -o lists the unfinished jobs, so silence with exit code 0 means none is left. An
        // error message counts as not finished and is tried again until the deadline.
        if (run.exit_code == 0 && run.out.empty() && run.err.empty()) break;
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("CUPS fixture: jobs still pending: " + run.out + run.err +
                                     ReadFile(scheduler.folder + "/log/error_log"));
        std::this_thread::sleep_for(10ms);
    }
    return ReadFile(scheduler.device_file);
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& settings,
                                         const std::vector<std::string>& removed)
{
    std::vector<std::string> environment;
    // The list ends with a null pointer. The entries are copied, so this process's own environment
    // stays unchanged.
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    // Compares whole names and erases each match: dropping "HOME" leaves "HOMEPAGE=x" in place.
    const auto drop = [&environment](const std::string& name) {
        std::erase_if(environment, [&name](const std::string& e) { return NameOf(e) == name; });
    };
    // Removal comes first, so a name given both in removed and in settings ends up with its
    // setting.
    for (const std::string& name : removed) drop(name);
    // A later setting of a name replaces an earlier one, as in the shell.
    for (const std::string& setting : settings) {
        drop(NameOf(setting));
        environment.push_back(setting);
    }
    return environment;
}

}  // namespace talvorin::testing
