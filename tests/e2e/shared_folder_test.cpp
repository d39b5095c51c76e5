// Two counters, two accounts, one folder: set up as the manual page says (a
// group, a setgid folder of that group, umask 002 in each account's profile),
// both accounts append to the one intake log. Real accounts are made for the
// test and removed after it, so it runs only as root.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/intake_session.h"
#include "support/process_run.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;

// A group and two member accounts with homes, named after this process so
// that test runs side by side do not meet; removed again at the end.
class CounterAccounts {
public:
    CounterAccounts()
        : group("tvg" + std::to_string(getpid())), users{"tva" + std::to_string(getpid()), "tvb" + std::to_string(getpid())}
    {
        Run({"/usr/sbin/groupadd", group});
        for (const std::string& user : users) Run({"/usr/sbin/useradd", "--create-home", "--groups", group, user});
    }
    ~CounterAccounts()
    {
        for (const std::string& user : users) RunProcess({"/usr/sbin/userdel", "--force", "--remove", user});
        RunProcess({"/usr/sbin/groupdel", group});
    }
    CounterAccounts(const CounterAccounts&) = delete;
    CounterAccounts& operator=(const CounterAccounts&) = delete;

    // What the account's login shell sets: its ~/.profile gets `line`.
    void AddToProfile(const std::string& user, const std::string& line) const
    {
        const std::string profile = "/home/" + user + "/.profile";
        WriteFile(profile, ReadFile(profile) + line + "\n");
    }

    const std::string group;
    const std::vector<std::string> users;

private:
    static void Run(const std::vector<std::string>& argv)
    {
        const ProcessRun run = RunProcess(argv);
        EXPECT_EQ(run.exit_code, 0) << argv[0] << " " << argv.back() << ": " << run.err;
    }
};

// Whether every folder above `path` lets other accounts pass.
bool OpenToOthers(fs::path path)
{
    for (path = path.parent_path(); !path.empty() && path != path.root_path(); path = path.parent_path()) {
        struct stat info{};
        if (stat(path.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH)) return false;
    }
    return true;
}

// The counter folder as the manual page sets it up, with the program and its
// tools where both accounts can reach them; made only as root.
struct SharedCounter {
    TempDir base;
    std::optional<CounterAccounts> accounts;
    std::string program;
    std::string folder;
    gid_t group = 0;

    // False (with the reason) when the test cannot run here.
    bool SetUp(const std::string& umask_line, std::string& reason)
    {
        if (geteuid() != 0) {
            reason = "making the two accounts of this test needs root";
            return false;
        }
        EXPECT_EQ(chmod(base.path().c_str(), 0755), 0);
        if (!OpenToOthers(base.path())) {
            reason = "a folder above " + base.path() + " is closed to other accounts";
            return false;
        }
        accounts.emplace();
        if (::testing::Test::HasFailure()) return false;
        program = Tool("talvorin", ProgramPath());
        Tool("PRINT", std::string(TALVORIN_BUILD_DIR) + "/PRINT");
        Tool("talvorin-log", std::string(TALVORIN_BUILD_DIR) + "/talvorin-log");

        folder = base.File("counter");
        EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
        const struct group* counter_group = getgrnam(accounts->group.c_str());
        EXPECT_NE(counter_group, nullptr);
        if (counter_group == nullptr) return false;
        group = counter_group->gr_gid;
        EXPECT_EQ(chown(folder.c_str(), 0, group), 0);
        EXPECT_EQ(chmod(folder.c_str(), 02775), 0);
        for (const char* image : {kTitleImage, kFormImage}) WriteFile(folder + "/" + image, BuiltImage(image));
        for (const std::string& user : accounts->users) accounts->AddToProfile(user, umask_line);
        return !::testing::Test::HasFailure();
    }

    const std::string& user(size_t i) const { return accounts->users[i]; }
    std::string Home(size_t i) const { return "/home/" + user(i); }
    std::string File(const std::string& name) const { return folder + "/" + name; }

    // The account's login shell reads its profile and starts the program in the folder.
    PtyOptions ProgramAs(size_t i) const
    {
        return PtyOptions::Run({"setpriv", "--reuid=" + user(i), "--regid=" + user(i), "--init-groups", "--reset-env",
                                "/bin/sh", "-l", "-c", "cd '" + folder + "' && exec '" + program + "'"});
    }

    // `argv` run by the account in the folder, the tools found on the search path.
    ProcessRun RunAs(size_t i, const std::vector<std::string>& argv) const
    {
        std::vector<std::string> command = {"setpriv", "--reuid=" + user(i), "--regid=" + user(i), "--init-groups"};
        command.insert(command.end(), argv.begin(), argv.end());
        return RunProcess(command, {"PATH=" + base.File("bin") + ":/usr/bin:/bin", "HOME=" + Home(i), "LC_ALL=C.UTF-8"},
                          folder);
    }

private:
    std::string Tool(const std::string& name, const std::string& from)
    {
        std::filesystem::create_directories(base.File("bin"));
        EXPECT_EQ(chmod(base.File("bin").c_str(), 0755), 0);
        const std::string to = base.File("bin/" + name);
        std::filesystem::copy_file(from, to);
        EXPECT_EQ(chmod(to.c_str(), 0755), 0);
        return to;
    }
};

// An entry taken to its end: the record written, or the error report (which
// ends the run after a key) when `refused`.
void EnterAs(const SharedCounter& counter, size_t i, const Answers& entry, bool refused)
{
    IntakeFolder unused;  // the sessions run in the counter folder, not in a folder of their own
    IntakeSession session{unused};
    ASSERT_TRUE(session.Start(counter.ProgramAs(i)));
    ASSERT_TRUE(session.PassTitle());
    for (size_t q = 0; q < kFormQuestions.size(); ++q) ASSERT_TRUE(session.AnswerQuestion(kFormQuestions[q], entry[q]));
    if (!refused) {
        ASSERT_TRUE(session.WaitForConfirmation());
        ASSERT_TRUE(session.PassConfirmation());
        ASSERT_TRUE(session.FinishWithoutPrint());
    } else {
        ASSERT_TRUE(session.pty.WaitForTextAnywhere("Path/File access error in module TALVORIN"));
        ASSERT_EQ(session.PressKeyToEnd(), ExitStatus::Code(0));
    }
}

struct SharingCase {
    const char* name;
    const char* umask_line;  // in both accounts' profiles
    bool second_appends;     // else it ends with the error report and the log keeps one record
};

void PrintTo(const SharingCase& c, std::ostream* out) { *out << c.name; }

class SharedCounterFolder : public ::testing::TestWithParam<SharingCase> {};

TEST_P(SharedCounterFolder, SecondAccountAppendsOnlyWhenNewFilesAreGroupWritable)
{
    const SharingCase& c = GetParam();
    SharedCounter counter;
    std::string reason;
    if (!counter.SetUp(c.umask_line, reason)) {
        if (::testing::Test::HasFailure()) return;
        GTEST_SKIP() << reason;
    }

    const Answers entries[] = {{"12-15-92", "Ann Lee", "Gold ring", "75"}, {"12-16-92", "Bo Chan", "Watch", "40"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(counter.user(i));
        EnterAs(counter, i, entries[i], i == 1 && !c.second_appends);
        if (::testing::Test::HasFatalFailure()) return;
    }

    const std::string log = ReadFile(counter.File(kLogName));
    EXPECT_EQ(log, IntakeRecord(entries[0]) + (c.second_appends ? IntakeRecord(entries[1]) : ""));
    struct stat info{};
    ASSERT_EQ(stat(counter.File(kLogName).c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, counter.group) << "the setgid folder gives the log its group";
    EXPECT_EQ((info.st_mode & 0020) != 0, c.second_appends) << std::oct << (info.st_mode & 0777);
}

INSTANTIATE_TEST_SUITE_P(Umask, SharedCounterFolder,
                         ::testing::Values(SharingCase{"GroupWritable", "umask 002", true},
                                           SharingCase{"OwnerOnly", "umask 022", false}),
                         [](const auto& test) { return std::string(test.param.name); });

// A link that one counter's account plants in the folder, made by that account.
void PlantLink(const SharedCounter& counter, size_t i, const std::string& target, const std::string& name)
{
    const ProcessRun run = counter.RunAs(i, {"ln", "-s", target, name});
    ASSERT_EQ(run.exit_code, 0) << run.err;
}

// The counter folder of two accounts with umask 002, as the manual page has it.
class SharedFolderLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        if (!counter.SetUp("umask 002", reason) && !HasFailure()) GTEST_SKIP() << reason;
    }

    SharedCounter counter;
};

// What one account's link makes of the other's entry: the entry ends with the
// error report, and the file the link leads to is as it was (or still missing).
TEST_F(SharedFolderLinks, AnotherAccountsLinkNeverTurnsAnEntryIntoOnesOwnFiles)
{
    const struct {
        const char* what;
        const char* name;    // in the counter folder
        const char* target;  // in the second account's home
        bool title_refused;  // the title image is refused, before any question
    } cases[] = {
        {"the log linked to the second account's profile", kLogName, ".profile", false},
        {"the log linked to a login script the second account does not have", kLogName, ".bash_login", false},
        {"the title image linked to the second account's password file", kTitleImage, ".pgpass", true},
        {"the form image linked to the second account's profile", kFormImage, ".profile", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = counter.Home(1) + "/" + c.target;
        if (std::string(c.target) == ".pgpass") WriteFile(target, "central:5432:intake:clerk:s3cret\n");
        const std::optional<std::string> before =
            std::filesystem::exists(target) ? std::optional(ReadFile(target)) : std::nullopt;
        std::filesystem::remove(counter.File(c.name));
        PlantLink(counter, 0, target, c.name);

        if (!c.title_refused) {
            EnterAs(counter, 1, {"12-16-92", "x; touch /tmp/owned", "Watch", "40"}, true);
        } else {
            IntakeFolder unused;
            IntakeSession session{unused};
            ASSERT_TRUE(session.Start(counter.ProgramAs(1)));
            if (std::string(c.name) == kFormImage) {
                ASSERT_TRUE(session.WaitForTitle());
                session.SendInPause(IntakeSession::kQuietKey);
            }
            ASSERT_TRUE(session.pty.WaitForTextAnywhere("Path/File access error in module TALVORIN")) << session.pty.Dump();
            ASSERT_EQ(session.PressKeyToEnd(), ExitStatus::Code(0));
        }
        EXPECT_EQ(std::filesystem::exists(target) ? std::optional(ReadFile(target)) : std::nullopt, before);
        EXPECT_TRUE(std::filesystem::is_symlink(counter.File(c.name))) << "the link is left as it was";

        // The folder as it was for the next case.
        std::filesystem::remove(counter.File(c.name));
        if (std::string(c.name) != kLogName) WriteFile(counter.File(c.name), BuiltImage(c.name));
        if (!before) std::filesystem::remove(target);
    }
}

// The print command and every command of the log tool, run by the second
// account through the first one's link to its password file: each is refused
// in its own words, nothing is read out of the file and nothing is made.
TEST_F(SharedFolderLinks, PrintAndTheLogToolRefuseAnotherAccountsLink)
{
    const std::string secret = counter.Home(1) + "/.pgpass";
    WriteFile(secret, "\"central\",\"5432\",\"clerk\",\"s3cret\"\r\n");  // a whole record, were it read
    PlantLink(counter, 0, secret, kLogName);
    const std::string refused = "talvorin-log: TALVORIN.DAT: cannot open: Permission denied\n";
    const struct {
        std::vector<std::string> argv;
        std::string err;
    } cases[] = {
        // Refused before lp is asked for anything.
        {{"PRINT", kLogName}, "PRINT: cannot read TALVORIN.DAT: Permission denied\n"},
        {{"talvorin-log", "check"}, refused},
        {{"talvorin-log", "export"}, refused},
        {{"talvorin-log", "backup", counter.Home(1) + "/COPY.DAT"}, refused},
        // The push reads the log once it has a database: one that is not there says so first.
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv[0] + " " + c.argv.back());
        const ProcessRun run = counter.RunAs(1, c.argv);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out.find("s3cret"), std::string::npos) << run.out;
    }
    EXPECT_FALSE(std::filesystem::exists(counter.Home(1) + "/COPY.DAT"));
    EXPECT_EQ(ReadFile(secret), "\"central\",\"5432\",\"clerk\",\"s3cret\"\r\n");
}

// A link the folder's owner made (the admin, here root) is followed for every
// account: the log may live elsewhere, as the shop decides.
TEST_F(SharedFolderLinks, TheFolderOwnersLinkLeadsEveryAccountToTheLog)
{
    const std::string logs = counter.base.File("logs");
    ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
    ASSERT_EQ(chown(logs.c_str(), 0, counter.group), 0);
    ASSERT_EQ(chmod(logs.c_str(), 02775), 0);
    ASSERT_EQ(symlink((logs + "/" + kLogName).c_str(), counter.File(kLogName).c_str()), 0);  // by root, the owner

    const Answers entries[] = {{"12-15-92", "Ann Lee", "Gold ring", "75"}, {"12-16-92", "Bo Chan", "Watch", "40"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(counter.user(i));
        EnterAs(counter, i, entries[i], false);
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_EQ(ReadFile(logs + "/" + kLogName), IntakeRecord(entries[0]) + IntakeRecord(entries[1]));
    const ProcessRun check = counter.RunAs(1, {"talvorin-log", "check"});
    EXPECT_EQ(check.exit_code, 0) << check.err;
    EXPECT_NE(check.out.find("2 records"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace talvorin::testing
