// talvorin-log backup: the copy is the log exactly, made beside DEST and
// renamed into place only when whole; refusals and a full disk leave DEST as it
// was; an append under way is waited for; copies taken while several programs
// append through pipes never hold a torn record.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logtool_support.h"
#include "support/intake_session.h"
#include "support/lock_holder.h"
#include "support/process_state.h"

namespace talvorin::testing {
namespace {

// Runs the talvorin-log program as a process of its own in throwaway folders and judges its backup
// command by exit code, output and the files left behind. The early tests fix the plain results:
// an exact copy, the messages, and refusals and a full disk that leave the destination untouched.
// The later ones set the command against something else at work on the log or on the command: a
// half-written append, a lock that stays, a signal, and several programs appending at once. Those
// rely on order, first seeing the tool in the wanted state and only then letting the other side go
// on.
const std::string kOne = IntakeRecord({"12-15-92", "Customer One", "Gold ring", "75"});
// With quotes, commas and the line end, kOne is 44 bytes and kTwo 40; the offsets and byte counts
// expected further down rest on these lengths.
const std::string kTwo = IntakeRecord({"12-16-92", "Customer Two", "Watch", "20"});

// The names in `folder`, sorted.
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // A directory is read in no fixed order, so without the sort the comparisons with literal
    // lists would depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

// The mask drops the file type bits that st_mode also holds, leaving the nine permission bits. If
// stat fails the test is marked as failed but goes on, and the zeroed struct gives 0.
unsigned PermissionsOf(const std::string& path)
{
    struct stat info{};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Each case runs in a fresh folder and checks the summary line, the bytes, the rights and the
// names left behind, so a stray temporary file fails it as surely as a wrong copy.
TEST(Backup, TheCopyIsTheLogExactly)
{
    struct Case {
        const char* name;
        std::string log;
        std::vector<std::string> args;  // after "backup"; the folder holds the log and a folder "usb"
        std::string copy;               // where the copy is, in the folder
        std::string summary;
    };
    // The case with the mark holds 44 + 1 + 40 = 85 bytes: the tool counts one record, finds the
    // mark at offset 44 and reports the 40 bytes behind it, yet the copy must hold all 85.
    const Case cases[] = {
        {"a new file", kOne + kTwo, {"COPY.DAT"}, "COPY.DAT",
         "TALVORIN.DAT copied to COPY.DAT: 2 records, 0 bad lines, no end-of-text mark\n"},
        {"into a folder, under the log's name", kOne, {"usb"}, "usb/TALVORIN.DAT",
         "TALVORIN.DAT copied to usb/TALVORIN.DAT: 1 record, 0 bad lines, no end-of-text mark\n"},
        {"the log named, and the bytes after its mark", kOne + "\x1a" + kTwo, {"usb/old.dat", "TALVORIN.DAT"},
         "usb/old.dat", "TALVORIN.DAT copied to usb/old.dat: 1 record, 0 bad lines, 40 bytes after the mark at offset 44\n"},
        {"a new file with a dated suffix", kOne, {"usb/log.2026-12-31"}, "usb/log.2026-12-31",
         "TALVORIN.DAT copied to usb/log.2026-12-31: 1 record, 0 bad lines, no end-of-text mark\n"},
        {"an empty log", "", {"usb/"}, "usb/TALVORIN.DAT",
         "TALVORIN.DAT copied to usb/TALVORIN.DAT: 0 records, 0 bad lines, no end-of-text mark\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        WriteFile(folder.File("TALVORIN.DAT"), c.log);
        // Set outright, so that the 0640 expected of the copy does not hang on the umask the tests
        // run under.
        ASSERT_EQ(chmod(folder.File("TALVORIN.DAT").c_str(), 0640), 0);
        ASSERT_EQ(mkdir(folder.File("usb").c_str(), 0755), 0);
        // 243 bytes, longer than any log in the cases: were the copy written over this file
        // without cutting it, the old tail would remain and the comparison of the bytes would
        // fail.
        WriteFile(folder.File("usb/old.dat"), "an older copy, longer than the log is now: " + std::string(200, 'x'));
        std::vector<std::string> args = {"backup"};
        args.insert(args.end(), c.args.begin(), c.args.end());

        const ProcessRun run = RunLogTool(folder.path(), args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, c.summary);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(ReadFile(folder.File(c.copy)), c.log);
        // This holds for usb/old.dat as well, where a file was there before: the copy's rights
        // follow the log, not the file it replaces.
        EXPECT_EQ(PermissionsOf(folder.File(c.copy)), 0640u);
        // Nothing else is left beside it.
        std::vector<std::string> usb = {"old.dat"};
        // The expected list starts from old.dat, which each case has; substr(4) takes off "usb/",
        // so usb/log.2026-12-31 adds log.2026-12-31. The case that writes over old.dat adds no
        // name.
        if (c.copy.starts_with("usb/") && c.copy != "usb/old.dat") usb.push_back(c.copy.substr(4));
        std::sort(usb.begin(), usb.end());
        EXPECT_EQ(NamesIn(folder.File("usb")), usb);
        EXPECT_EQ(NamesIn(folder.path()),
                  (c.copy == "COPY.DAT" ? std::vector<std::string>{"COPY.DAT", "TALVORIN.DAT", "usb"}
                                        : std::vector<std::string>{"TALVORIN.DAT", "usb"}));
    }
}

TEST(Backup, ALogWithBadLinesIsCopiedAndSaysSo)
{
    TempDir folder;
    // The first 20 bytes of kTwo end right after the word Customer, inside the second field and
    // with no line end, so the log is one whole record and one bad line.
    const std::string log = kOne + kTwo.substr(0, 20);
    WriteFile(folder.File("TALVORIN.DAT"), log);
    const ProcessRun run = RunLogTool(folder.path(), {"backup", "COPY.DAT"});
    // Exit code 1 here does not mean there is no copy: the summary still goes to standard output,
    // the warning to standard error, and the copy holds the bad bytes too.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "TALVORIN.DAT copied to COPY.DAT: 1 record, 1 bad line, no end-of-text mark\n");
    EXPECT_EQ(run.err, "talvorin-log: TALVORIN.DAT: the copy is in place, but 1 line is not a whole record "
                       "(talvorin-log check lists them)\n");
    EXPECT_EQ(ReadFile(folder.File("COPY.DAT")), log);
}

// Each refusal must give exit code 1, one message and no summary, and must create nothing, neither
// in the log's folder nor in usb.
TEST(Backup, RefusalsLeaveTheDestinationAlone)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {"the log itself", {"backup", "TALVORIN.DAT"},
         "talvorin-log: TALVORIN.DAT: is the log itself; the copy must go elsewhere\n"},
        {"the log's own folder", {"backup", "."}, "talvorin-log: ./TALVORIN.DAT: is the log itself; the copy must go elsewhere\n"},
        {"no such log", {"backup", "usb", "OTHER.DAT"}, "talvorin-log: OTHER.DAT: cannot open: No such file or directory\n"},
        {"no such folder", {"backup", "stick/COPY.DAT"},
         "talvorin-log: stick: cannot make the copy there: No such file or directory\n"},
        {"not a file", {"backup", "/dev/null"}, "talvorin-log: /dev/null: not an ordinary file or a folder\n"},
        // A folder that is not there, as a stick's when none is mounted, never becomes a file of that name.
        {"a folder not there", {"backup", "stick"},
         "talvorin-log: stick: no such folder (is the medium mounted?), and no name for a new file, which has a "
         "suffix such as .DAT\n"},
        {"a folder not there, in a folder", {"backup", "usb/stick"},
         "talvorin-log: usb/stick: no such folder (is the medium mounted?), and no name for a new file, which has a "
         "suffix such as .DAT\n"},
        {"a folder not there, named with its slash", {"backup", "usb/old.dat/"},
         "talvorin-log: usb/old.dat/: no such folder (is the medium mounted?), and no name for a new file, which has "
         "a suffix such as .DAT\n"},
        {"a name that is all suffix", {"backup", "usb/.DAT"},
         "talvorin-log: usb/.DAT: no such folder (is the medium mounted?), and no name for a new file, which has a "
         "suffix such as .DAT\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        WriteFile(folder.File("TALVORIN.DAT"), kOne);
        ASSERT_EQ(mkdir(folder.File("usb").c_str(), 0755), 0);
        const ProcessRun run = RunLogTool(folder.path(), c.args);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(ReadFile(folder.File("TALVORIN.DAT")), kOne);
        // For the cases that name a missing stick this is the check that matters: a file called
        // stick, made in place of the folder, would show up here.
        EXPECT_EQ(NamesIn(folder.path()), (std::vector<std::string>{"TALVORIN.DAT", "usb"}));
        EXPECT_TRUE(NamesIn(folder.File("usb")).empty());
    }
}

TEST(Backup, AFullDiskKeepsTheOlderCopy)
{
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), std::string(2000, '\0') + kOne);  // far more than the small disk holds
    ASSERT_EQ(mkdir(folder.File("usb").c_str(), 0755), 0);
    // A disk of one page of its own at usb/, seen only by the tool: the older copy fills it.
    const std::string script =
        "mount -t tmpfs -o size=4k tmpfs usb || exit 200\n"
        "printf 'older copy' > usb/TALVORIN.DAT || exit 200\n"
        "\"$0\" backup usb\n"
        "status=$?\n"
        "ls -A usb\n"
        "cat usb/TALVORIN.DAT\n"
        "exit $status\n";
    // With sh -c the argument after the script becomes $0, which is how the script gets the tool's
    // path. The mount namespace ends with the shell, so the small disk needs no unmounting.
    const ProcessRun run = RunProcess({"/usr/bin/unshare", "--mount", "/bin/sh", "-c", script, kLogTool},
                                      {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"}, folder.path());
    // The script ends with 200 only when its own mount or printf fails, which keeps a machine
    // without the needed rights apart from a backup that failed, whose status is passed on.
    if (run.exit_code == 200 || run.err.find("unshare failed") != std::string::npos)
        GTEST_SKIP() << "no private file system here: " << run.err;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "talvorin-log: usb/TALVORIN.DAT: cannot write the copy: No space left on device\n");
    // ls -A also lists names that begin with a dot, so a temporary file left on the disk would
    // appear before the contents. The older copy was written by printf without a line end, so none
    // follows it.
    EXPECT_EQ(run.out, "TALVORIN.DAT\nolder copy");
}

// Whether a talvorin-log running in `folder` waits for the lock on the log.
bool LogToolWaitsIn(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // The cwd link in /proc gives the resolved path, so the folder is resolved as well; a
    // temporary folder reached through a symbolic link would otherwise never match.
    const fs::path here = fs::canonical(folder, error);
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename();
        // Only names made wholly of digits are processes; this skips entries such as self and
        // meminfo, and makes sure that stoi below gets a number.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code gone;
        // A process may end between the listing and this read, or belong to another account. The
        // error is then put in `gone` and the empty path that comes back matches nothing, so the
        // entry is passed over.
        if (fs::read_symlink(entry.path() / "exe", gone).filename() != "talvorin-log") continue;
        // The working folder tells this test's tool from a talvorin-log that another test may be
        // running at the same time.
        if (fs::read_symlink(entry.path() / "cwd", gone) != here) continue;
        if (WaitsForAFileLock(std::stoi(pid))) return true;
    }
    return false;
}

TEST(Backup, AnAppendUnderWayIsWaitedFor)
{
    TempDir folder;
    const std::string path = folder.File("TALVORIN.DAT");
    WriteFile(path, kOne);
    // An append of the program's kind holds the log and has written half its record.
    LockHolder append(path, {.command = F_OFD_SETLK});
    ASSERT_TRUE(append.held());
    // A descriptor apart from the lock holder, used just for the bytes; O_CLOEXEC keeps it from
    // being inherited by the tool started below.
    const int writes = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writes, 0);
    // The log now holds 44 + 20 = 64 bytes and ends inside the second record. A backup that
    // ignored the lock would copy exactly that.
    ASSERT_EQ(pwrite(writes, kTwo.data(), 20, static_cast<off_t>(kOne.size())), 20);

    ProcessRun backup;
    std::thread running([&] { backup = RunLogTool(folder.path(), {"backup", "COPY.DAT"}); });
    // The rest of the record is held back until the tool is seen waiting. Without this the append
    // could be complete before the tool looked, and the test would pass without any waiting.
    const bool waited = WaitUntil([&] { return LogToolWaitsIn(folder.path()); });
    EXPECT_TRUE(waited) << "the backup did not wait for the lock";
    // The other 20 bytes go in at offset 64 while the lock is still held; if the lock went first,
    // the copy could be taken with the record cut.
    ASSERT_EQ(pwrite(writes, kTwo.data() + 20, kTwo.size() - 20, static_cast<off_t>(kOne.size() + 20)),
              static_cast<ssize_t>(kTwo.size() - 20));
    close(writes);
    append.Release();  // the append is done and its lock goes
    running.join();

    EXPECT_EQ(backup.exit_code, 0) << backup.err;
    EXPECT_EQ(ReadFile(folder.File("COPY.DAT")), kOne + kTwo);
}

// Another program holds the log locked and does not let go: every command
// that reads the log gives up after the append's own wait (here the shorter
// one the tests may set), with one line.
TEST(LogTool, AForeignLockHeldForGoodEndsTheCommand)
{
    TempDir folder;
    const std::string path = folder.File("TALVORIN.DAT");
    WriteFile(path, kOne);
    LockHolder holder(path, {.length = 1});  // a lock of the usual kind, on any part of the file
    ASSERT_TRUE(holder.held());

    const std::vector<std::vector<std::string>> commands = {{"check"}, {"export"}, {"backup", "COPY.DAT"}};
    // Sized before the threads start, so each one writes to an element of its own and the vector
    // never moves under them; no mutex is needed.
    std::vector<ProcessRun> runs(commands.size());
    std::vector<std::thread> threads;
    // The commands run side by side, so their one-second waits overlap instead of adding up. `i`
    // is captured by value because the loop goes on changing it.
    for (size_t i = 0; i < commands.size(); ++i)
        threads.emplace_back([&, i] { runs[i] = RunLogTool(folder.path(), commands[i], {"TALVORIN_LOCK_WAIT_MS=1000"}); });
    // The lock is let go only after all commands have ended; released sooner, one of them could
    // still get it and succeed.
    for (std::thread& thread : threads) thread.join();
    holder.Release();

    for (size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i][0]);
        EXPECT_EQ(runs[i].exit_code, 1);
        EXPECT_EQ(runs[i].err, "talvorin-log: TALVORIN.DAT: cannot lock: another program has held it locked for 1 s\n");
        EXPECT_EQ(runs[i].out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(folder.File("COPY.DAT")));
    EXPECT_EQ(ReadFile(path), kOne);
}

TEST(Backup, AnEndFromOutsideLeavesNoTemporaryFile)
{
    // A new folder, log and process for each signal, so that nothing left by the first round can
    // hide or cause a failure in the second.
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir folder;
        // About 32 MiB, so that the copying lasts long enough for the temporary file to be seen
        // and the signal to arrive while it is there.
        std::string log;
        while (log.size() < (32u << 20)) log += kOne;
        WriteFile(folder.File("TALVORIN.DAT"), log);
        const std::string tool = kLogTool;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child leaves by _exit, which skips the exit handlers and buffered output it
            // shares with the test process; 126 and 127 tell a failed chdir from a failed exec.
            if (chdir(folder.path().c_str()) != 0) _exit(126);
            execl(tool.c_str(), tool.c_str(), "backup", "COPY.DAT", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        bool ended = false;  // before its copy was seen: then there is nothing to look at
        // True either when the temporary file is seen or when the child has ended, so an early end
        // stops the wait at once instead of running into its time limit.
        const auto copy_begun = [&] {
            for (const std::string& name : NamesIn(folder.path())) {
                if (name.starts_with(".COPY.DAT.")) return true;
            }
            ended = waitpid(child, &status, WNOHANG) == child;
            return ended;
        };
        ASSERT_TRUE(WaitUntil(copy_begun));
        // An ended child has already been reaped by the waitpid above. Its process id could by
        // then belong to another process, so no signal may be sent past this point.
        ASSERT_FALSE(ended) << "the backup ended before its temporary copy was seen";
        kill(child, sig);
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The tool must end by the signal itself, not by an exit code of its own, so that whoever
        // started it can see that it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"TALVORIN.DAT"});
    }
}

// Long records, over 500 bytes: a copy that met an append half-way would show it cut.
Answers AnswersOf(int counter, int entry)
{
    // The tag makes each record unique, and the filler letter shows which counter wrote it.
    // Counter 1, entry 2 gives the tag 1-2, 240 times b in the name and B in the item, and a
    // record of 546 bytes.
    const std::string tag = std::to_string(counter) + "-" + std::to_string(entry);
    return {"12-15-92", "Customer " + tag + " " + std::string(240, static_cast<char>('a' + counter)),
            "Item " + tag + " " + std::string(240, static_cast<char>('A' + counter)), tag + std::string(20, '0')};
}

// Whether `copy` is the start of `log` and ends after a whole record.
::testing::AssertionResult IsWholeRecordsOf(const std::string& copy, const std::string& log)
{
    // The log only grows, so whatever a copy caught earlier must be the beginning of the final
    // log. An empty copy passes here and is left out of the count at the end of the test.
    if (!log.starts_with(copy)) return ::testing::AssertionFailure() << "not what the log began with";
    if (!copy.empty() && !copy.ends_with("\r\n"))
        return ::testing::AssertionFailure() << "ends inside a record: ..." << Printable(copy.substr(copy.size() - 40));
    return ::testing::AssertionSuccess();
}

TEST(Backup, CopiesWhileProgramsAppendHoldWholeRecords)
{
    constexpr int kCounters = 4;
    constexpr int kEntries = 30;
    constexpr int kBackupLoops = 3;
    IntakeFolder folder;
    std::vector<std::unique_ptr<IntakeSession>> counters;
    for (int i = 0; i < kCounters; ++i) {
        // All of a counter's answers are prepared and piped in at once. Y follows each entry but
        // the last, which is followed by X and N to end the program.
        std::string keys;
        for (int entry = 0; entry < kEntries; ++entry) {
            for (const std::string& answer : AnswersOf(i, entry)) keys += answer + "\r\n";
            keys += entry + 1 < kEntries ? "Y\r\n" : "X\r\nN\r\n";
        }
        counters.push_back(std::make_unique<IntakeSession>(folder));
        ASSERT_TRUE(counters.back()->Start(counters.back()->Options().StdinPipe()));
        counters.back()->pty.WriteStdin(keys);
    }

    // Backups in loops, each copy kept to be looked at, until the counters are done.
    std::atomic<bool> done{false};
    std::mutex seen;
    std::vector<std::string> copies;
    std::vector<std::string> failures;
    std::vector<std::thread> backups;
    for (int loop = 0; loop < kBackupLoops; ++loop) {
        backups.emplace_back([&, loop] {
            const std::string name = "copy-" + std::to_string(loop) + ".DAT";
            while (!done) {
                const ProcessRun run = RunLogTool(folder.path(), {"backup", name});
                // Taken only after the tool has run, so the backups themselves overlap freely and
                // the mutex guards just the two vectors. Each loop has its own file name, so no
                // other loop replaces the copy being read.
                const std::lock_guard hold(seen);
                if (run.exit_code == 0) {
                    copies.push_back(ReadFile(folder.File(name)));
                } else if (run.err.find("No such file") == std::string::npos) {  // before the first append
                    failures.push_back(run.err);
                }
            }
        });
    }

    // Every pause of every counter is ended from its terminal, until all have ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    // Each round sets `running` to false and any counter still alive sets it back, so the loop
    // ends after a round that finds none, or at the deadline if one hangs.
    for (bool running = true; running && std::chrono::steady_clock::now() < deadline;) {
        running = false;
        for (auto& counter : counters) {
            if (counter->pty.Ended()) continue;
            running = true;
            counter->SendInPause(IntakeSession::kQuietKey);
            counter->pty.Pump(0);
        }
    }
    for (auto& counter : counters) EXPECT_EQ(counter->pty.WaitForExit(), ExitStatus::Code(0));
    // Set only after the counters have ended, so the backups go on through the whole time of
    // appending.
    done = true;
    for (std::thread& loop : backups) loop.join();

    const std::string log = folder.Log();
    // 4 counters with 30 entries each make 120 line ends; fewer would mean that an append was lost
    // or written over.
    EXPECT_EQ(CountOf(log, "\r\n"), static_cast<size_t>(kCounters * kEntries));
    // The message is evaluated only when the check fails, and then there is a first element to
    // read.
    EXPECT_TRUE(failures.empty()) << failures.front();
    size_t between = 0;  // copies taken while appends went on
    for (const std::string& copy : copies) {
        EXPECT_TRUE(IsWholeRecordsOf(copy, log));
        // Adds 1 for a copy that is neither empty nor yet the whole log.
        between += !copy.empty() && copy.size() < log.size();
    }
    // Copies taken only before the first append or after the last would pass the check above
    // without proving anything, so at least one must come from in between.
    EXPECT_GT(between, 0u) << copies.size() << " copies, none while the counters appended";
}

}  // namespace
}  // namespace talvorin::testing
