// A push to a server reached over the network, verified with a certificate
// authority the test makes with openssl: with sslmode=verify-full (or
// verify-ca) and the authority's certificate it goes through; a server that
// shows a stranger's certificate for the same name is refused, and gets
// nothing; sslmode=require is refused before any connection is made.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "log/intake_log.h"
#include "push_fixture.h"

namespace talvorin::testing {
namespace {

// Runs two TLS servers that show different certificates for one name: the first signed by an
// authority created here, the second self-signed. For each server, ready makes and sets up a
// database and returns a connection string, to which the test adds an sslmode and root certificate
// before running push. The certificates must exist before the servers start, and setup must
// succeed before a push, so that a refusal is down to the certificate and not to absent tables.
constexpr const char* kServerName = "central.test";

// openssl with `args`, in `folder`.
void Openssl(const std::string& folder, std::vector<std::string> args)
{
    args.insert(args.begin(), "/usr/bin/openssl");
    // The shell takes folder as $0 and "x" as $1; shift drops the "x", so exec runs openssl with
    // its arguments untouched by quoting. File names such as ca.key are then relative to the
    // folder.
    std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && shift && exec \"$@\"", folder, "x"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessRun made = RunProcess(argv, {"PATH=/usr/bin:/bin"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
}

// -nodes leaves the private key unencrypted, so neither openssl nor the server has to ask for a
// passphrase.
const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(ChainTls, VerifyFullPassesAndAStrangersCertificateIsRefused)
{
    TempDir pki;
    // The chain's authority, and the server's certificate it signs for its name.
    Openssl(pki.path(), With({"req", "-x509", "-days", "2", "-subj", "/CN=test chain CA", "-keyout", "ca.key", "-out",
                              "ca.pem"}, kNewKey));
    Openssl(pki.path(), With({"req", "-subj", std::string("/CN=") + kServerName, "-keyout", "server.key", "-out",
                              "server.csr"}, kNewKey));
    // The name goes in at signing, through -extfile, because openssl x509 -req does not by default
    // take extensions from the request.
    WriteFile(pki.File("names.cnf"), std::string("subjectAltName=DNS:") + kServerName + "\n");
    Openssl(pki.path(), {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                         "-days", "2", "-extfile", "names.cnf", "-out", "server.crt"});
    // A stranger's, for the same name, signed by no one the chain trusts.
    Openssl(pki.path(), With({"req", "-x509", "-days", "2", "-subj", std::string("/CN=") + kServerName, "-addext",
                              std::string("subjectAltName=DNS:") + kServerName, "-keyout", "stranger.key", "-out",
                              "stranger.crt"}, kNewKey));
    // A failed ASSERT inside Openssl returns from that helper alone, so the test has to stop
    // itself here.
    if (::testing::Test::HasFatalFailure()) return;

    TempDir home;
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), NumberedRecords(1, 3));
    std::string pgpass;
    const auto ready = [&](const PostgresServer& server) {
        const std::string database = NewDatabase(server);
        const std::string role = "shop_" + server.port;
        const ProcessRun setup = RunLogTool(home.path(), {"setup", "--branch", "leeds", "--role", role,
                                                          server.Connection(database)}, PushSettings(home.path()));
        EXPECT_EQ(setup.exit_code, 0) << setup.err;
        SqlSession(server.Connection(database)).Run("ALTER ROLE " + role + " PASSWORD 'shop pass'");
        // Lines add up across calls, as the file is rewritten whole for each server. The role
        // holds the server's port, so each line matches just its own server's login.
        pgpass += "*:*:*:" + role + ":shop pass\n";
        WriteFile(home.File(".pgpass"), pgpass);
        // libpq ignores a password file that group or others can access.
        chmod(home.File(".pgpass").c_str(), 0600);
        // hostaddr is where libpq connects, without looking the name up; host is the name it
        // checks the certificate against.
        return std::string("host=") + kServerName + " hostaddr=127.0.0.1 port=" + server.port + " dbname=" + database +
               " user=" + role;
    };
    const auto push = [&](const std::string& database) {
        return RunLogTool(folder.path(), {"push", "--branch", "leeds", database}, PushSettings(home.path()));
    };
    const std::string trusting = " sslrootcert=" + pki.File("ca.pem");

    const TlsPostgres chain(pki.File("server.crt"), pki.File("server.key"));
    const std::string at_chain = ready(chain.info());
    ProcessRun run = push(at_chain + " sslmode=verify-full" + trusting);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("TALVORIN.DAT: 3 new records sent to ")) << run.out;
    // The log has not changed since the push above, so the exit status is checked and not a count
    // of new records.
    run = push(at_chain + " sslmode=verify-ca" + trusting);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    run = push(at_chain + " sslmode=require");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.err.starts_with(std::string("talvorin-log: push: the server ") + kServerName +
                                    " is reached over the network, and sslmode=require does not check"))
        << run.err;

    const TlsPostgres stranger(pki.File("stranger.crt"), pki.File("stranger.key"));
    const std::string at_stranger = ready(stranger.info());
    run = push(at_stranger + " sslmode=verify-full" + trusting);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("certificate verify failed"), std::string::npos) << run.err;
    EXPECT_EQ(CountOf(run.err, "\n"), 1u) << run.err;
    // Cuts the database name out of the connection string: from after "dbname=" up to the next
    // space, which precedes "user=".
    const std::string stranger_database = at_stranger.substr(at_stranger.find("dbname=") + 7);
    // Asks over the connection setup used, not the refused one. The table exists, so "0" means
    // that no record arrived.
    EXPECT_EQ(SqlSession(stranger.info().Connection(stranger_database.substr(0, stranger_database.find(' '))))
                  .Value("SELECT count(*) FROM intake_record"),
              "0");
}

}  // namespace
}  // namespace talvorin::testing
