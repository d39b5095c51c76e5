// talvorin-office as a process: the one-time sign-in, the refusals and the
// headers on every answer, one chained audit entry for each request and 503
// when the audit cannot be written, the exit statuses, records appended
// while it runs, idle connections, and accounts with their roles.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "access/audit_file.h"
#include "log/intake_log.h"
#include "office_process.h"
#include "../logtool/logtool_support.h"
#include "support/process_run.h"
#include "support/process_state.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {
namespace {

// Holds neither a double quote nor a backslash, so the JSON Lines test can paste it unescaped into
// the text it expects.
const std::string kHostileName = "<script>document.title='x'</script>";

// The tests count on these records: one holds "gold", two share the day 2027-01-04, and three in
// all make a workbook of four rows with its header. The name and the amount carry single bytes
// above 0x7F, which the pages and exports must give back as UTF-8: 0x82 becomes C3 A9, 0x81
// becomes C3 BC and 0x9c becomes C2 A3. The last record has nothing but a date and must still be
// exported.
std::string SampleLog()
{
    // The amount is written as two literals because a hex escape takes every hex digit that
    // follows it: "\x9c20" would be one escape, not a byte and then "20".
    return FormatIntakeRecord({"01-03-27", "Jos\x82 M\x81ller", "Gold ring SN 12-34/5", "150"}) +
           FormatIntakeRecord({"01-04-27", kHostileName, "\"><img src=x onerror=alert(1)>", "\x9c" "20"}) +
           FormatIntakeRecord({"01-04-27", "", "", ""});
}

// A newline ends a line and does not start another: "a\nb\n" gives "a" and "b", "a\n\nb" keeps the
// empty line between, and empty text gives no lines. A last piece without its newline still
// counts, so a half-written audit line would show up in the counts.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        // Without a further newline `end` is npos and the length becomes huge; substr cuts it to
        // what is left.
        lines.push_back(text.substr(at, end - at));
        // The npos case needs its own branch: npos + 1 wraps to 0 and the loop would begin again
        // at the start of the text.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Each test gets a new folder with the sample log and an office that is not started yet, so it can
// still change the log, make accounts or choose options first. `office` is declared after `folder`
// and so is destroyed before it, while the folder it runs in still exists.
class OfficeServer : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(folder.File("TALVORIN.DAT"), SampleLog()); }

    // Puts the common options in front of the test's own. Port 0 lets the system pick a free port,
    // which the tests then read with office.port(). "shop1" is the branch that record addresses
    // and exports carry. A failed start is reported with EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value; callers wrap the call in ASSERT_TRUE to
    // stop there.
    bool StartOffice(std::vector<std::string> args = {}, const std::vector<std::string>& environment = {})
    {
        args.insert(args.begin(), {"--listen", "127.0.0.1:0", "--branch", "shop1"});
        const bool started = office.Start(folder.path(), args, environment);
        EXPECT_TRUE(started) << office.Errors();
        return started;
    }

    // Reads the file anew at each call, so a test can compare the audit before and after a request
    // or wait for it to grow.
    std::vector<std::string> AuditLines() const { return Lines(ReadFile(folder.File("office-audit.jsonl"))); }

    TempDir folder;
    OfficeProcess office;
};

// The order matters: the home page is asked for before the token is spent, and the token is tried
// again only after it has signed in once.
TEST_F(OfficeServer, OneTimeAddressSignsInOnceWithAStrictCookie)
{
    ASSERT_TRUE(StartOffice());
    // rfind with position 0 looks at the start of the string alone, so this is a test for a
    // prefix; the port after it differs from run to run.
    EXPECT_EQ(office.address().rfind("http://127.0.0.1:", 0), 0u) << office.address();
    // Each hexadecimal digit holds 4 bits, so 32 digits make 128.
    EXPECT_EQ(office.Token().size(), 32u) << "128 bits in hexadecimal";
    EXPECT_EQ(Ask(office.port(), "GET", "/").Header("Location"), "/login") << "not signed in yet";

    const HttpReply first = Ask(office.port(), "GET", "/login?token=" + office.Token());
    EXPECT_EQ(first.status, 303);
    EXPECT_EQ(first.Header("Location"), "/");
    const std::string set = first.Header("Set-Cookie");
    EXPECT_NE(set.find("HttpOnly"), std::string::npos) << set;
    EXPECT_NE(set.find("SameSite=Strict"), std::string::npos) << set;
    // A browser does not keep a Secure cookie that comes over plain HTTP from an ordinary host, so
    // the flag belongs to the TLS case alone, which has its own test below.
    EXPECT_EQ(set.find("Secure"), std::string::npos) << "no TLS here: " << set;
    const HttpReply home = Ask(office.port(), "GET", "/", SessionCookieOf(first));
    EXPECT_EQ(home.status, 200);
    EXPECT_NE(home.body.find("Jos\xC3\xA9 M\xC3\xBCller"), std::string::npos);

    EXPECT_EQ(Ask(office.port(), "GET", "/login?token=" + office.Token()).status, 403) << "used once";
    // The token is no session ID: sent as the cookie, it is answered with a redirect like a
    // request that is not signed in.
    EXPECT_EQ(Ask(office.port(), "GET", "/", "office_session=" + office.Token()).status, 303);
    // Stop gives -1 for a process killed by the signal, so 0 shows that the office caught SIGTERM
    // and ended by itself.
    EXPECT_EQ(office.Stop(SIGTERM), 0);
}

// Signs in first, so that each status comes from the request itself and not from a missing
// session. An impossible date is 404 as part of a path (/day/2027-02-30) but 400 as a parameter
// (from=2027-13-01). /health is in the table, though it is no refusal, to hold a 200 to the same
// headers.
TEST_F(OfficeServer, RefusalsAreShortPagesWithTheStrictHeaders)
{
    ASSERT_TRUE(StartOffice());
    const std::string cookie = SignInWithToken(office);
    struct Case {
        const char* method;
        std::string target;
        std::string body;
        int status;
    } cases[] = {
        {"GET", "/nothing", "", 404},
        {"GET", "/record/shop1:1:999999", "", 404},
        {"GET", "/day/2027-02-30", "", 404},
        {"GET", "/search.pdf", "", 404},
        {"POST", "/search", "", 405},
        {"PUT", "/", "", 405},
        {"DELETE", "/record/shop1:1:0", "", 405},
        {"GET", "/logout", "", 405},
        {"GET", "/search?q=" + std::string(9000, 'a'), "", 414},
        {"GET", "/search?q=%zz", "", 400},
        {"GET", "/search?from=2027-13-01", "", 400},
        {"GET", "/search?after=nowhere", "", 400},
        {"POST", "/login", std::string(5000, 'a'), 413},
        {"GET", "/health", "", 200},
    };
    for (const Case& c : cases) {
        const HttpReply reply = Ask(office.port(), c.method, c.target, cookie, c.body);
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target.substr(0, 60);
        EXPECT_EQ(reply.Header("Content-Security-Policy"),
                  "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
                  "base-uri 'none'")
            << c.target.substr(0, 60);
        EXPECT_EQ(reply.Header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(reply.Header("Referrer-Policy"), "no-referrer");
        EXPECT_EQ(reply.Header("Cache-Control"), "no-store");
        EXPECT_LT(reply.body.size(), 1024u) << "a short page";
        // HTTP requires a 405 to list the methods that are allowed.
        if (c.status == 405) {
            EXPECT_FALSE(reply.Header("Allow").empty());
        }
    }
    EXPECT_EQ(Ask(office.port(), "GET", "/health").body, "ok\n") << "no data, no sign-in";
}

TEST_F(OfficeServer, EveryRequestWritesOneChainedAuditEntryFirst)
{
    ASSERT_TRUE(StartOffice());
    const std::string cookie = SignInWithToken(office);
    const std::vector<std::string> targets = {
        "/", "/search?q=gold", "/search.csv?q=", "/search.jsonl?q=", "/day/2027-01-04", "/day/2027-01-04.csv",
        "/customer?name=jose+muller", "/record/shop1:1:0", "/branches", "/audit"};
    for (const std::string& target : targets) EXPECT_EQ(Ask(office.port(), "GET", target, cookie).status, 200) << target;
    const std::vector<std::string> lines = AuditLines();
    ASSERT_EQ(lines.size(), targets.size() + 1) << "the sign-in, then one a request";
    // The first entry has no line before it and carries 64 zeros, the length of a SHA-256 in
    // hexadecimal, in place of a hash.
    std::string prev(64, '0');
    for (size_t i = 0; i < lines.size(); ++i) {
        AuditEntry entry;
        std::string line_prev;
        ASSERT_TRUE(ReadAuditLine(lines[i], entry, line_prev)) << lines[i];
        EXPECT_EQ(line_prev, prev) << "line " << i + 1 << " carries the hash of the line before";
        // The hash covers the line without its newline, since Lines has taken that off.
        prev = Sha256Hex(lines[i]);
        EXPECT_EQ(entry.client, "127.0.0.1");
        EXPECT_EQ(entry.user, "local");
        if (i > 0) {
            EXPECT_EQ(entry.request, "GET " + targets[i - 1]);
        }
    }
    AuditEntry search;
    std::string unused;
    ASSERT_TRUE(ReadAuditLine(lines[2], search, unused));
    EXPECT_EQ(search.results, 1u) << "one record holds gold";
    struct stat info{};
    ASSERT_EQ(stat(folder.File("office-audit.jsonl").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(OfficeServer, AnAuditThatCannotBeWrittenRefusesWith503AndShowsNothing)
{
    // AddressSanitizer refuses to start a program when another library is loaded ahead of its
    // runtime, as LD_PRELOAD does here; this option turns that check off. Options are separated by
    // colons and a later one wins, so it goes after those the caller has set.
    std::string asan = "verify_asan_link_order=0";
    if (const char* own = getenv("ASAN_OPTIONS")) asan = std::string(own) + ":" + asan;
    ASSERT_TRUE(StartOffice({}, {std::string("LD_PRELOAD=") + TALVORIN_FILE_FAULTS, "FILE_FAULTS_NAME=office-audit.jsonl",
                                 "FILE_FAULTS_SYNC_ERRNO=5", "ASAN_OPTIONS=" + asan}));
    // The office starts all the same; the sign-in is the first request that needs an entry, so the
    // failure shows here.
    const HttpReply reply = Ask(office.port(), "GET", "/login?token=" + office.Token());
    EXPECT_EQ(reply.status, 503);
    EXPECT_TRUE(SessionCookieOf(reply).empty()) << "no session without its audit entry";
    // "Jos" begins the first customer's name in the sample log and stands for any record data in
    // the answer.
    EXPECT_EQ(reply.body.find("Jos"), std::string::npos);
    EXPECT_TRUE(AuditLines().empty()) << "the failed entry is taken back";
}

// Status 2 is for a command line that is wrong in itself: an unknown option, a bad address,
// options that need or exclude each other. Status 1 is for one that reads well but fails on what
// it meets, such as a missing file, an unreachable database or a port in use.
TEST_F(OfficeServer, ExitStatusesSayWhatWentWrong)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* said;
    } cases[] = {
        {{"--listen", "0.0.0.0:0"}, 2, "needs --tls-cert, --tls-key and --users"},
        {{"--listen", "0.0.0.0:0", "--users", "u", "--tls-cert", "c"}, 2, "--tls-cert and --tls-key go together"},
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--listen", "nowhere"}, 2, "not ADDR:PORT"},
        {{"--log", "MISSING.DAT"}, 1, "MISSING.DAT: cannot open"},
        {{"--users", "no-such-file"}, 1, "no-such-file: cannot read"},
        {{"--database", "host=127.0.0.1 port=1 connect_timeout=5"}, 1, "127.0.0.1"},
        {{"--database", "host=x", "--log", "A.DAT"}, 2, "give one"},
    };
    for (const Case& c : cases) {
        // Run directly and not through StartOffice, which would add its own --listen and expects
        // an office that stays up.
        std::vector<std::string> argv = {kOfficeBinary};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessRun run = RunProcess(argv, {}, folder.path());
        EXPECT_EQ(run.exit_code, c.status) << c.said;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
        EXPECT_TRUE(run.out.empty());
    }
    // Started only now, as the holder of the port that the second process is told to take.
    ASSERT_TRUE(StartOffice());
    const ProcessRun taken =
        RunProcess({kOfficeBinary, "--listen", "127.0.0.1:" + std::to_string(office.port())}, {}, folder.path());
    EXPECT_EQ(taken.exit_code, 1) << "the port is taken";
    EXPECT_NE(taken.err.find("cannot listen on 127.0.0.1:"), std::string::npos) << taken.err;
    EXPECT_EQ(office.Stop(SIGINT), 0);
}

// The same sample records are checked in three forms. CSV ends its lines with CRLF and JSON Lines
// with a bare newline; the quote in the hostile item is escaped in JSON while its angle brackets
// stay as they are.
TEST_F(OfficeServer, ExportsAreTheLogToolsFormsWithTheBranchFirst)
{
    ASSERT_TRUE(StartOffice());
    const std::string cookie = SignInWithToken(office);
    const HttpReply csv = Ask(office.port(), "GET", "/search.csv?q=gold", cookie);
    EXPECT_EQ(csv.Header("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(csv.body, "branch,date,customer,item,amount\r\nshop1,01-03-27,Jos\xC3\xA9 M\xC3\xBCller,Gold ring SN 12-34/5,150\r\n");
    const HttpReply jsonl = Ask(office.port(), "GET", "/day/2027-01-04.jsonl", cookie);
    EXPECT_EQ(jsonl.body,
              "{\"branch\":\"shop1\",\"date\":\"01-04-27\",\"customer\":\"\",\"item\":\"\",\"amount\":\"\"}\n"
              "{\"branch\":\"shop1\",\"date\":\"01-04-27\",\"customer\":\"" + kHostileName +
                  "\",\"item\":\"\\\"><img src=x onerror=alert(1)>\",\"amount\":\"\xC2\xA3" "20\"}\n");
    // An empty q matches every record, so the workbook has all three, newest first.
    const HttpReply xlsx = Ask(office.port(), "GET", "/search.xlsx?q=", cookie);
    ASSERT_EQ(xlsx.status, 200);
    EXPECT_NE(xlsx.Header("Content-Disposition").find("intakes.xlsx"), std::string::npos);
    // The Python reader takes a file, so the body is saved before it is checked.
    WriteFile(folder.File("export.xlsx"), xlsx.body);
    std::string problem;
    const WorkbookRead book = ReadWorkbookWithPython(folder.File("export.xlsx"), problem);
    ASSERT_TRUE(problem.empty()) << problem;
    ASSERT_EQ(book.rows.size(), 4u) << "the header and three records";
    EXPECT_EQ(book.rows[0][0].value, "branch");
    EXPECT_EQ(book.rows[0][1].value, "date");
    EXPECT_EQ(book.rows[3][2].value, "Jos\xC3\xA9 M\xC3\xBCller") << "the oldest last";
    EXPECT_EQ(book.rows[3][0].value, "shop1");
}

// Uses 20000 records so that the export takes long enough for the signal to come while it is being
// answered. They replace the sample log before the office starts.
TEST_F(OfficeServer, AnExportUnderWayFinishesBeforeTheEnd)
{
    std::string many;
    for (int i = 0; i < 20000; ++i) many += FormatIntakeRecord({"01-05-27", "Customer " + std::to_string(i), "ring", "1"});
    WriteFile(folder.File("TALVORIN.DAT"), many);
    ASSERT_TRUE(StartOffice());
    const std::string cookie = SignInWithToken(office);
    // The end comes while the export is asked for; it is answered whole all the same.
    HttpReply reply;
    std::thread asking([&] { reply = Ask(office.port(), "GET", "/search.jsonl?q=", cookie); });
    // The first audit line is the sign-in and the second the export, so two lines mean that the
    // office has taken up the request. A signal sent earlier could arrive before the request does.
    ASSERT_TRUE(WaitUntil([&] { return AuditLines().size() == 2; }));
    // kill only sends the signal, where Stop would also wait for the end; the reply is collected
    // first and the exit status after it.
    kill(office.pid(), SIGTERM);
    asking.join();
    EXPECT_EQ(office.WaitForExit(), 0);
    // Each record is one line, so an export cut short would give fewer than 20000.
    EXPECT_EQ(Lines(reply.body).size(), 20000u);
}

TEST_F(OfficeServer, RecordsAppendedWhileItRunsAreFoundOnTheNextRequest)
{
    ASSERT_TRUE(StartOffice());
    const std::string cookie = SignInWithToken(office);
    // Searched once before the record exists, so an office that kept this empty result would fail
    // the second search.
    EXPECT_EQ(Ask(office.port(), "GET", "/search.jsonl?q=zebra", cookie).body, "");
    // The stream is a temporary, destroyed at the end of the statement; that flushes and closes
    // the file before the next request is sent.
    std::ofstream(folder.File("TALVORIN.DAT"), std::ios::binary | std::ios::app)
        << FormatIntakeRecord({"01-06-27", "Zoe", "Zebra lamp", "9"});
    EXPECT_EQ(Ask(office.port(), "GET", "/search.jsonl?q=zebra", cookie).body,
              "{\"branch\":\"shop1\",\"date\":\"01-06-27\",\"customer\":\"Zoe\",\"item\":\"Zebra lamp\",\"amount\":\"9\"}\n");
}

TEST_F(OfficeServer, IdleConnectionsDoNotStopASearch)
{
    ASSERT_TRUE(StartOffice());
    const std::string cookie = SignInWithToken(office);
    // 300 connections that never send a request, from five addresses of the
    // loopback net, each under the limit one address may hold.
    std::vector<int> idle;
    for (int i = 0; i < 300; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + static_cast<uint32_t>(i % 5));
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << strerror(errno);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(office.port()));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << strerror(errno);
        idle.push_back(fd);
    }
    const HttpReply search = Ask(office.port(), "GET", "/search?q=gold", cookie);
    EXPECT_EQ(search.status, 200);
    EXPECT_NE(search.body.find("Gold ring"), std::string::npos);
    // Closed only after the search has been answered; closed earlier, they would no longer be idle
    // connections the office has to hold.
    for (const int fd : idle) close(fd);
}

TEST_F(OfficeServer, AnyOtherAddressServesHttpsWithAccountsAndSecureCookies)
{
    const ProcessRun made = RunProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", folder.File("key.pem"), "-out", folder.File("cert.pem")});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string users = folder.File("office-users");
    const ProcessRun added = RunProcess(
        {"/bin/sh", "-c", "echo s3cret | '" + kOfficeBinary + "' user add alice --role owner --users '" + users + "'"});
    ASSERT_EQ(added.exit_code, 0) << added.err;
    ASSERT_TRUE(office.Start(folder.path(), {"--listen", "0.0.0.0:0", "--branch", "shop1", "--users", users,
                                             "--tls-cert", folder.File("cert.pem"), "--tls-key", folder.File("key.pem")}))
        << office.Errors();
    EXPECT_EQ(office.address().rfind("https://0.0.0.0:", 0), 0u) << office.address();
    EXPECT_EQ(Ask(office.port(), "GET", "/health").status, 0) << "no plain HTTP on the TLS port";
    // Python's own TLS client, trusting the certificate made above.
    const std::string port = std::to_string(office.port());
    // The handler that returns None keeps urllib from following the redirect after the sign-in. It
    // raises HTTPError for the 303 instead, and the script prints the status and the cookie from
    // that.
    const ProcessRun https = RunProcess(
        {"/usr/bin/python3", "-c",
         "import ssl, sys, urllib.request\n"
         "context = ssl.create_default_context(cafile=sys.argv[1])\n"
         "class Keep(urllib.request.HTTPRedirectHandler):\n"
         "    def redirect_request(self, *args): return None\n"
         "opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=context), Keep)\n"
         "print(opener.open('https://127.0.0.1:' + sys.argv[2] + '/health').read().decode(), end='')\n"
         "try:\n"
         "    opener.open('https://127.0.0.1:' + sys.argv[2] + '/login', data=b'user=alice&password=s3cret')\n"
         "except urllib.error.HTTPError as reply:\n"
         "    print(reply.code, reply.headers['Set-Cookie'])\n",
         folder.File("cert.pem"), port});
    EXPECT_EQ(https.exit_code, 0) << https.err;
    // "ok\n" is 3 characters and "303 " is 4, which makes the 7 compared here.
    ASSERT_EQ(https.out.substr(0, 7), "ok\n303 ") << https.out << https.err;
    EXPECT_NE(https.out.find("; Secure"), std::string::npos) << https.out;
    EXPECT_NE(https.out.find("HttpOnly; SameSite=Strict"), std::string::npos) << https.out;
    EXPECT_EQ(office.Stop(SIGTERM), 0);
}

// talvorin-office user ... with `password` piped in.
ProcessRun RunUserCommand(const std::string& folder, const std::string& args, const std::string& password = "")
{
    // The password goes through an environment variable, so it needs no shell quoting; `args` is
    // pasted into the command and is split at spaces. The status of a pipeline is that of its last
    // command, so exit_code is the office's and not printf's.
    return RunProcess({"/bin/sh", "-c", "printf '%s\\n' \"$PASSWORD\" | '" + kOfficeBinary + "' user " + args},
                      {"PASSWORD=" + password, "PATH=/usr/bin:/bin"}, folder);
}

// Makes the accounts, signs in with them, and then follows the police session to its end. An
// expiry in the past can be added, as for "gone", and is refused only at sign-in. A police account
// without an expiry is a usage mistake (2), while a name already taken or an empty password gives
// 1.
TEST_F(OfficeServer, AccountsSignInByRoleAndThePoliceWithTheirCase)
{
    const std::string users = folder.File("office-users");
    EXPECT_EQ(RunUserCommand(folder.path(), "add owner1 --role owner --users " + users, "s3cret!").exit_code, 0);
    EXPECT_EQ(RunUserCommand(folder.path(), "add boss --role manager --users " + users, "m4nager").exit_code, 0);
    EXPECT_EQ(RunUserCommand(folder.path(), "add pc99 --role police --until 2099-12-31 --users " + users, "pc").exit_code, 0);
    EXPECT_EQ(RunUserCommand(folder.path(), "add gone --role police --until 2020-01-01 --users " + users, "pc").exit_code, 0);
    EXPECT_EQ(RunUserCommand(folder.path(), "add pc98 --role police --users " + users, "pc").exit_code, 2)
        << "a police account needs its expiry";
    EXPECT_EQ(RunUserCommand(folder.path(), "add boss --role owner --users " + users, "x").exit_code, 1);
    EXPECT_EQ(RunUserCommand(folder.path(), "add nopass --role owner --users " + users, "").exit_code, 1);
    struct stat info{};
    ASSERT_EQ(stat(users.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(RunUserCommand(folder.path(), "list --users " + users).out,
              "owner1 owner\nboss manager\npc99 police until 2099-12-31\ngone police until 2020-01-01\n");
    EXPECT_EQ(ReadFile(users).find("s3cret"), std::string::npos) << "only the hash is kept";

    ASSERT_TRUE(StartOffice({"--users", users}));
    EXPECT_TRUE(office.Token().empty());
    // "/login" is 6 characters; with accounts the address leads to the form and carries no token.
    EXPECT_EQ(office.address().substr(office.address().size() - 6), "/login");
    // A wrong password and an unknown name must get the same words, so that the answer does not
    // tell which names exist. "%21" is the form encoding of "!".
    struct Case {
        const char* form;
        int status;
        const char* said;
    } cases[] = {
        {"user=owner1&password=s3cret%21", 303, ""},
        {"user=owner1&password=wrong", 403, "Wrong name or password"},
        {"user=nobody&password=s3cret%21", 403, "Wrong name or password"},
        {"user=pc99&password=pc", 403, "case reference"},
        {"user=pc99&password=pc&case=CR-2027-0042", 303, ""},
        {"user=gone&password=pc&case=CR-1", 403, "expired"},
        {"user=boss&password=m4nager", 303, ""},
    };
    std::string police_cookie, manager_cookie;
    for (const Case& c : cases) {
        const HttpReply reply = Ask(office.port(), "POST", "/login", "", c.form);
        EXPECT_EQ(reply.status, c.status) << c.form;
        // An empty `said` is found at position 0 of any body, so the 303 cases pass here without
        // asking for a text.
        EXPECT_NE(reply.body.find(c.said), std::string::npos) << c.form;
        if (std::string(c.form).find("case=CR-2027") != std::string::npos) police_cookie = SessionCookieOf(reply);
        if (std::string(c.form).find("boss") != std::string::npos) manager_cookie = SessionCookieOf(reply);
    }
    EXPECT_EQ(Ask(office.port(), "GET", "/login?token=00000000000000000000000000000000").status, 403);
    EXPECT_EQ(Ask(office.port(), "GET", "/audit", manager_cookie).status, 403) << "owners only";
    EXPECT_EQ(Ask(office.port(), "GET", "/search?q=gold", police_cookie).status, 200);
    // The police search must stay the last request before this, because the test looks at the last
    // line of the audit.
    const std::vector<std::string> lines = AuditLines();
    ASSERT_FALSE(lines.empty());
    AuditEntry last;
    std::string prev;
    ASSERT_TRUE(ReadAuditLine(lines.back(), last, prev));
    EXPECT_EQ(last.user, "pc99");
    EXPECT_EQ(last.role, "police");
    EXPECT_EQ(last.case_ref, "CR-2027-0042");
    EXPECT_EQ(last.request, "GET /search?q=gold");

    const HttpReply out = Ask(office.port(), "POST", "/logout", police_cookie);
    EXPECT_EQ(out.status, 303);
    EXPECT_NE(out.Header("Set-Cookie").find("Max-Age=0"), std::string::npos);
    // Max-Age=0 only makes a browser drop its cookie. Sending the old one again shows that the
    // office itself has ended the session.
    EXPECT_EQ(Ask(office.port(), "GET", "/", police_cookie).status, 303) << "signed out";
    EXPECT_EQ(RunUserCommand(folder.path(), "remove owner1 --users " + users).exit_code, 0);
    // The account was removed while the office runs, and the right password is refused without a
    // restart.
    EXPECT_EQ(Ask(office.port(), "POST", "/login", "", "user=owner1&password=s3cret%21").status, 403);
}

// The form and its password are right in every case, so only the headers decide. Three of the ten
// cases sign in. Origin must match as a whole, port included: a comparison of the beginning alone
// would let ".evil.example" after the own address pass. With "Origin: null", Sec-Fetch-Site makes
// the difference.
TEST_F(OfficeServer, FormsFromAnotherSiteNeitherSignInNorOut)
{
    const std::string users = folder.File("office-users");
    ASSERT_EQ(RunUserCommand(folder.path(), "add owner1 --role owner --users " + users, "s3cret!").exit_code, 0);
    ASSERT_TRUE(StartOffice({"--users", users}));
    const std::string own = "http://127.0.0.1:" + std::to_string(office.port());
    const std::string form = "user=owner1&password=s3cret%21";
    struct Case {
        std::vector<std::string> headers;
        bool signs_in;
    } cases[] = {
        {{}, true},  // no browser's page: nothing to force
        {{"Origin: " + own, "Sec-Fetch-Site: same-origin"}, true},
        {{"Origin: null", "Sec-Fetch-Site: same-origin"}, true},  // what a browser sends under no-referrer
        {{"Origin: https://evil.example", "Sec-Fetch-Site: cross-site"}, false},
        {{"Origin: https://evil.example"}, false},
        {{"Origin: http://127.0.0.1:1"}, false},  // another port is another site
        {{"Origin: " + own + ".evil.example"}, false},
        {{"Origin: null", "Sec-Fetch-Site: cross-site"}, false},  // a sandboxed frame elsewhere
        {{"Sec-Fetch-Site: cross-site"}, false},
        {{"Sec-Fetch-Site: same-site"}, false},
    };
    // Counted before the loop because the refused forms must leave no entry: the count may grow by
    // 3, one for each sign-in, and not by 10.
    const size_t audit_before = AuditLines().size();
    size_t signed_in = 0;
    for (const Case& c : cases) {
        const std::string label = c.headers.empty() ? "(none)" : c.headers.front();
        const HttpReply reply = Ask(office.port(), "POST", "/login", "", form, c.headers);
        if (c.signs_in) {
            EXPECT_EQ(reply.status, 303) << label;
            EXPECT_NE(reply.Header("Set-Cookie").find("office_session="), std::string::npos) << label;
            ++signed_in;
        } else {
            EXPECT_EQ(reply.status, 403) << label;
            EXPECT_TRUE(reply.Header("Set-Cookie").empty()) << label << ": no session";
            EXPECT_NE(reply.body.find("another site"), std::string::npos) << label;
            EXPECT_LT(reply.body.size(), 2000u) << label << ": a short page";
        }
    }
    EXPECT_EQ(AuditLines().size(), audit_before + signed_in) << "only the real sign-ins are audited";

    const std::string cookie = SessionCookieOf(Ask(office.port(), "POST", "/login", "", form, {"Origin: " + own}));
    ASSERT_FALSE(cookie.empty());
    // Sends the valid session cookie along, so the refusal can come only from the foreign Origin;
    // the request for /branches then shows that the session has outlived it.
    const HttpReply forced = Ask(office.port(), "POST", "/logout", cookie, "", {"Origin: https://evil.example"});
    EXPECT_EQ(forced.status, 403);
    EXPECT_TRUE(forced.Header("Set-Cookie").empty());
    EXPECT_EQ(Ask(office.port(), "GET", "/branches", cookie).status, 200) << "still signed in";
    EXPECT_EQ(Ask(office.port(), "POST", "/logout", cookie, "", {"Origin: " + own}).status, 303);
    EXPECT_EQ(Ask(office.port(), "GET", "/branches", cookie).status, 303) << "signed out by its own page";
}

}  // namespace
}  // namespace talvorin::testing
