// Helpers of the intake log tests: folders of their own and appends in a forked child.
#include "log_support.h"

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace talvorin::testing {

namespace {

// A pipe may take just part of the bytes at a time, so each round goes on from what has been sent.
// An interrupted write is tried again; other failures end the sending without a report.
void SendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Reads until end of file, which a pipe gives once no process holds its write end open. The parent
// must therefore close its own copy of that end before it calls this.
std::string ReceiveAll(int fd)
{
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    return bytes;
}

// Wire form: 'K' and the reason; or for each append 'S' (returned) / 'F' and
// the message byte, then 'L', the length in 20 digits and the log's bytes, or
// 'N' for no log, or nothing when not collected.
std::string RunChild(const std::vector<IntakeRecord>& records, const std::function<std::string()>& prepare,
                     const std::function<void()>& between, bool collect_log)
{
    // An empty function means there is nothing to set up, and an empty answer means the set-up
    // worked.
    const std::string reason = prepare ? prepare() : std::string();
    if (!reason.empty()) return "K" + reason;
    std::string out;
    for (size_t i = 0; i < records.size(); ++i) {
        if (i > 0 && between) between();
        const std::optional<Message> message = AppendCatching(records[i]);
        if (message) {
            out += 'F';
            out += static_cast<char>(*message);
        } else {
            out += 'S';
        }
        if (!collect_log) continue;
        // The log is read here in the child because a file system mounted by prepare cannot be
        // seen from the parent. The relative name follows a change of directory that prepare made.
        std::ifstream in(kLogName, std::ios::binary);
        if (in) {
            std::ostringstream bytes;
            bytes << in.rdbuf();
            // Twenty digits hold the largest 64-bit size, and with the closing zero byte they fit
            // in 24. AppendsInChild reads exactly 20, so the two widths must change together.
            char length[24];
            std::snprintf(length, sizeof length, "%020zu", bytes.str().size());
            out += 'L' + std::string(length) + bytes.str();
        } else {
            out += 'N';
        }
    }
    return out;
}

}  // namespace

// Catches RunFailure alone. Another exception goes on to the caller; in AppendsInChild the child
// turns a std::exception into a 'K' reply.
std::optional<Message> AppendCatching(const IntakeRecord& record)
{
    try {
        AppendIntakeRecord(record);
    } catch (const RunFailure& failure) {
        return failure.message;
    }
    return std::nullopt;
}

// The records must not be empty: with none the child sends no bytes, which is treated as an error.
ChildAppends AppendsInChild(const std::vector<IntakeRecord>& records, const std::function<std::string()>& prepare,
                            const std::function<void()>& between, bool collect_log)
{
    int channel[2];
    if (pipe(channel) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        close(channel[0]);
        std::string out;
        try {
            out = RunChild(records, prepare, between, collect_log);
        } catch (const std::exception& error) {
            out = std::string("Kchild threw: ") + error.what();
        }
        SendAll(channel[1], out);
        // _exit leaves out the exit handlers and the flushing of stdio buffers copied from the
        // test process, so output of the parent is not printed twice.
        _exit(0);
    }
    // Without this close the parent would hold a write end itself, and ReceiveAll would wait for
    // an end of file that never comes.
    close(channel[1]);
    // The reply is read before the child is waited for. A reply larger than the pipe's buffer
    // would otherwise leave the child blocked in write and the parent blocked in waitpid.
    const std::string reply = ReceiveAll(channel[0]);
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("child did not end normally");
    if (reply.empty()) throw std::runtime_error("child sent nothing");

    ChildAppends result;
    // A reply with results begins with 'S' or 'F', so a first 'K' can be nothing but a reason.
    if (reply[0] == 'K') {
        result.skip_reason = reply.substr(1);
        return result;
    }
    size_t at = 0;
    while (at < reply.size()) {
        ChildAppend& append = result.appends.emplace_back();
        // The cast through uint8_t keeps a message byte above 127 from turning negative where char
        // is signed.
        if (reply.at(at++) == 'F') append.message = static_cast<Message>(static_cast<uint8_t>(reply.at(at++)));
        if (at < reply.size() && reply[at] == 'L') {
            // With 'L' at `at`, the digits begin at at + 1 and the log at at + 21. For "S" and a
            // log of 44 bytes, 'L' is at 1, the log at 22, and the next append would begin at 66.
            // Taking the log by length lets it hold bytes such as 'S' or 'F'.
            const size_t length = std::stoul(reply.substr(at + 1, 20));
            append.log = reply.substr(at + 21, length);
            at += 21 + length;
        } else if (at < reply.size() && reply[at] == 'N') {
            ++at;
        }
    }
    if (result.appends.size() != records.size()) throw std::runtime_error("child's reply cut short");
    return result;
}

ChildAppend AppendInChild(const IntakeRecord& record, const std::function<std::string()>& prepare, bool collect_log)
{
    const ChildAppends result = AppendsInChild({record}, prepare, {}, collect_log);
    if (!result.skip_reason.empty()) return ChildAppend{result.skip_reason, std::nullopt, std::nullopt};
    // There is one element here, since AppendsInChild throws unless the number of results equals
    // the number of records.
    return result.appends.front();
}

namespace {

// Whether descriptor `fd` of process `pid` is the log in the current directory.
bool IsTheLog(pid_t pid, uint64_t fd, const std::string& log)
{
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    // readlink writes no closing zero byte, so the name is built from the returned length.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 && std::string(target, static_cast<size_t>(n)) == log;
}

}  // namespace

int LogWritesOfAppend(const IntakeRecord& record)
{
    char here[4096];
    if (!getcwd(here, sizeof here)) return -1;
    // The links under /proc give absolute paths, so the relative log name needs the current
    // directory in front to compare equal.
    const std::string log = std::string(here) + "/" + kLogName;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        // The child stops itself before the append, which gives the parent time to set the trace
        // options before the first call that counts.
        raise(SIGSTOP);
        AppendCatching(record);
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return -1;
    // TRACESYSGOOD adds 0x80 to the signal of a system call stop, which tells it from a real
    // SIGTRAP. EXITKILL ends the child if the test process goes away.
    ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int writes = 0;
    int pass_on = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, child, nullptr, pass_on) != 0) return -1;
        if (waitpid(child, &status, 0) != child) return -1;
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        // Cleared on each round so that a signal is passed to the child once and not again at the
        // next resume.
        pass_on = 0;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pass_on = WSTOPSIG(status);  // a signal for the child: it gets it
            continue;
        }
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0) return -1;
        // A system call stops the child on entry and again on exit; counting both would make one
        // write two.
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
        const uint64_t call = info.entry.nr;
        const bool writing = call == SYS_write || call == SYS_pwrite64 || call == SYS_writev || call == SYS_pwritev ||
                             call == SYS_pwritev2;
        // The first argument of all five calls is the descriptor. It is looked up while the child
        // is stopped on entry, so it still names the file about to be written.
        if (writing && IsTheLog(child, info.entry.args[0], log)) ++writes;
    }
    // A refused append still counts, because AppendCatching swallows the RunFailure and the child
    // exits with 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? writes : -1;
}

// Changes the calling process's environment. Passed as `prepare`, it runs in the child and leaves
// the test process as it was.
std::string ShortenLockWait()
{
    if (setenv("TALVORIN_LOCK_WAIT_MS", std::to_string(kShortLockWaitMs).c_str(), 1) != 0)
        return std::string("cannot set the lock wait: ") + std::strerror(errno);
    return {};
}

std::string DropRoot()
{
    if (geteuid() != 0) return {};
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        return std::string("cannot become nobody: ") + std::strerror(errno);
    return {};
}

std::string EnterPrivateTmpfs(const std::string& folder, const std::string& options)
{
    if (unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
    // A new namespace starts with copies of the mounts, and shared ones still pass changes on.
    // Without this step the tmpfs could show up outside the child.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make mounts private: ") + std::strerror(errno);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return std::string("cannot mount tmpfs: ") + std::strerror(errno);
    // A process already in the folder stays in the directory beneath the new mount, so it has to
    // enter the path again.
    if (chdir(folder.c_str()) != 0) return std::string("cannot enter tmpfs: ") + std::strerror(errno);
    return {};
}

std::vector<std::string> FaultyDiskEnvironment(const DiskFaults& faults, std::optional<int> lock_wait_ms)
{
    std::vector<std::string> environment = {
        std::string("LD_PRELOAD=") + TALVORIN_FILE_FAULTS,
        std::string("FILE_FAULTS_NAME=") + kLogName,
        "FILE_FAULTS_SYNC_DELAY_MS=" + std::to_string(faults.sync_delay_ms),
        "FILE_FAULTS_SYNC_EINTR=" + std::to_string(faults.interrupted_syncs),
        "FILE_FAULTS_SYNC_ERRNO=" + std::to_string(faults.sync_errno),
        "FILE_FAULTS_CLOSE_ERRNO=" + std::to_string(faults.close_errno),
        "FILE_FAULTS_FOLDER_SYNC_ERRNO=" + std::to_string(faults.folder_sync_errno),
        "FILE_FAULTS_SYNC_NOTE=" + faults.sync_note,
    };
    // Left out when not given, so that the program's own wait applies.
    if (lock_wait_ms) environment.push_back("TALVORIN_LOCK_WAIT_MS=" + std::to_string(*lock_wait_ms));
    // The sanitizers' settings of the test run reach the counter too.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = getenv(name)) environment.push_back(std::string(name) + "=" + value);
    }
    return environment;
}

std::vector<std::string> AppendCommand(const std::vector<IntakeRecord>& records)
{
    std::vector<std::string> argv = {TALVORIN_PROGRAMS_DIR "/tprog_append"};
    for (const IntakeRecord& record : records) {
        for (const Text* field : {&record.date, &record.customer, &record.item, &record.amount}) argv.push_back(*field);
    }
    return argv;
}

IntakeRecord RecordOfLength(size_t length)
{
    // The 13 bytes are eight quotes, three commas, CR and LF. The subtraction is unsigned, so the
    // length must be at least 13. For 300, 287 remain: 255 of 'a' for the date, 32 of 'b' for the
    // customer, and two empty fields.
    size_t rest = length - 13;
    IntakeRecord record;
    Text* fields[] = {&record.date, &record.customer, &record.item, &record.amount};
    char fill = 'a';
    for (Text* field : fields) {
        const size_t take = rest < 255 ? rest : 255;
        *field = std::string(take, fill++);
        rest -= take;
    }
    return record;
}

// The fields go in as given; unlike FormatIntakeRecord, this leaves no end mark out.
std::string RecordBytes(const std::string& date, const std::string& customer, const std::string& item,
                        const std::string& amount)
{
    return "\"" + date + "\",\"" + customer + "\",\"" + item + "\",\"" + amount + "\"\r\n";
}

}  // namespace talvorin::testing
