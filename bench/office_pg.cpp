// The back office's PostgreSQL source over 10,000,000 records of 25 branches,
// with the server held to two processor cores: every kind of search, a
// customer, a day, a record page and the branches, each timed over a round of
// different values (p50 and p95 in ms), beside the same statements run bare
// through libpq (what the database alone takes), so that the source's own
// share shows.
//
// The records are made once: 25 logs of ten years, pushed with the real
// talvorin-log push, then the office's schema (its indexes) and ANALYZE. The
// server's data folder is kept between runs (in build-bench/office-pg, or
// $TALVORIN_OFFICE_BENCH_DATA), so that a later run starts in seconds. The
// cores are 0 and 1, or $TALVORIN_OFFICE_BENCH_CORES ("2,3").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "central/office_schema.h"
#include "central/copy_row_writer.h"
#include "log/intake_log.h"
#include "logtool_bench.h"
#include "search/search_rules.h"
#include "http/url_parts.h"
#include "office/office_process.h"
#include "pages/page_params.h"
#include "sources/database_sessions.h"
#include "sources/database_source.h"
#include "sources/search_sql.h"
#include "testbed/postgres_server.h"
#include "testbed/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using talvorin::testing::SqlSession;

// Times kRecordsPerBranch this makes the 10,000,000 records. PushRecords indexes kBranchNames with
// it and BM_Branches expects one branch per name, so the count and that list must change together.
constexpr int kBranches = 25;
constexpr int kRecordsPerBranch = 400'000;
constexpr const char* kDatabase = "office";
// Changed whenever the records made change: a kept folder of another version is
// pushed anew; and whenever the office's schema changes: it is made anew.
constexpr const char* kDataVersion = "office-bench-1";
// Compared with the "loaded" mark in the data folder. A change here alone runs MakeSchema again
// over the records already pushed, without the long push.
constexpr const char* kSchemaVersion = "office-schema-5";

// A variable that is set but empty counts as unset, so the fallback is used for it too.
std::string Setting(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// ---- The records ----

const std::vector<std::string> kFirstNames = {
    "John", "Mary", "Robert", "Linda", "Michael", "Barbara", "James", "Susan", "David", "Karen", "Paul",
    "Nancy", "Mark", "Lisa", "Steven", "Betty", "Kevin", "Sandra", "Brian", "Donna", "George", "Carol",
    "Edward", "Ruth", "Ronald", "Sharon", "Anthony", "Michelle", "Jason", "Laura", "Matthew", "Sarah",
    "Gary", "Kimberly", "Timothy", "Deborah", "Jose", "Jessica", "Larry", "Shirley", "Jeffrey", "Cynthia",
    "Frank", "Angela", "Scott", "Melissa", "Eric", "Brenda", "Stephen", "Amy", "Andrew", "Anna", "Ren\x82",
    "J\x81rgen", "Fran\x87ois", "Ang\x82lica", "Jos\x82", "Ra\x81l", "Zo\x89", "Bj\x94rn", "In\x82s", "Se\xa4or",
};
// Surnames of two parts, so that there are many: "Ash" + "worth".
const std::vector<std::string> kSurnameHeads = {
    "Ash", "Black", "Brad", "Brook", "Cald", "Carl", "Cross", "Dun", "East", "Fair", "Fen", "Gold", "Green",
    "Hal", "Hart", "Hay", "Holl", "King", "Lang", "Mar", "Mill", "Mor", "North", "Oak", "Pem", "Ray", "Red",
    "Ross", "Sand", "Shel", "Stan", "Thorn", "Wal", "West", "Whit", "Win", "Wood", "M\x81l", "Dup", "L\x82v",
};
// 40 heads and 26 tails give 1040 pairs, and with 62 first names some 64,000 full names.
const std::vector<std::string> kSurnameTails = {
    "ley", "wood", "ford", "ton", "well", "man", "field", "by", "worth", "son", "more", "ham", "wick",
    "don", "ridge", "stone", "brook", "dale", "er", "ont", "esque", "ard", "ing", "ow", "ell", "ins",
};
// The queries in kCommonWords, kTwoWords and BM_QuotedItem are drawn from these words, "steel
// watch" matching "Wrist watch, steel" in another order. A changed entry alters both the records
// and what those searches find, so kDataVersion must change with it.
const std::vector<std::string> kItems = {
    "Gold ring", "Gold ring 14k", "Silver necklace", "Gold chain", "Diamond earrings", "Wedding band",
    "Acoustic guitar", "Electric guitar", "Bass guitar", "Violin", "Trumpet", "Keyboard", "Drill set",
    "Cordless drill", "Chain saw", "Circular saw", "Socket set", "Welder", "Pressure washer", "Laptop",
    "Tablet", "Phone", "Games console", "Camera and lens", "Camera body", "Binoculars", "Watch",
    "Wrist watch, steel", "Pocket watch", "Bicycle", "Mountain bike", "Lawn mower", "Leaf blower",
    "Sewing machine", "Microwave", "Stereo", "Speakers", "Headphones", "Amplifier", "Record player",
    "Jewellery box", "Bracelet", "Pendant", "Brooch", "Cufflinks", "Tool box", "Generator", "Rifle scope",
};
// Put before about one item in three without regard to sense, which is how "fender guitar" and
// "canon camera" come to have matches.
const std::vector<std::string> kBrands = {
    "Fender", "Gibson", "Yamaha", "Makita", "DeWalt", "Bosch", "Stihl", "Canon", "Nikon", "Sony",
    "Samsung", "Dell", "Lenovo", "Apple", "Seiko", "Casio", "Omega", "Husqvarna", "Honda", "Pioneer",
};

// Shared by Item, which writes these names into the records, and by the rare-word searches, which
// look for them, so that both use the same list.
const std::vector<std::string>& RareItems()
{
    static const std::vector<std::string> items = {"Harpsichord", "Theodolite", "Astrolabe", "Sextant",
                                                   "Gramophone", "Accordion", "Telescope", "Metronome"};
    return items;
}

// Takes exactly `count` draws from the generator. The digits are text, so leading zeros stay.
std::string Digits(std::mt19937& random, int count)
{
    std::string digits;
    for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + random() % 10);
    return digits;
}

// "SN 4821-7719/03", "S/N 48.21.77", "#48217719": a serial typed in several ways.
std::string SerialNumber(std::mt19937& random)
{
    // Eight to ten digits. With eight, the substr(8) of the first form starts exactly at the end,
    // which is allowed and gives an empty string: "SN 4821-7719/".
    const std::string digits = Digits(random, 8 + static_cast<int>(random() % 3));
    // For the digits 4821771903 the four forms are "SN 4821-7719/03", "S/N 48.21.771903",
    // "#4821771903" and "serial 482 1771903".
    switch (random() % 4) {
    case 0: return "SN " + digits.substr(0, 4) + "-" + digits.substr(4, 4) + "/" + digits.substr(8);
    case 1: return "S/N " + digits.substr(0, 2) + "." + digits.substr(2, 2) + "." + digits.substr(4);
    case 2: return "#" + digits;
    default: return "serial " + digits.substr(0, 3) + " " + digits.substr(3);
    }
}

// A regular customer seven times in ten (the first of them most often), else one passing by.
std::string Customer(std::mt19937& random, const std::vector<std::string>& regulars)
{
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    if (random() % 10 < 7) {
        // The mean rank is an eighth of the list, 2,500 of 20,000 regulars, so the early names
        // come back far more often than the late ones.
        std::exponential_distribution<> rank(8.0 / static_cast<double>(regulars.size()));
        // The distribution has no upper end: about one draw in 3,000 (e to the power -8) falls
        // past the list and is given to the last regular.
        return regulars[std::min(regulars.size() - 1, static_cast<size_t>(rank(random)))];
    }
    // One passer-by in twelve is written surname first, as in "Ashworth, Mary".
    if (random() % 12 == 0) return pick(kSurnameHeads) + pick(kSurnameTails) + ", " + pick(kFirstNames);
    return pick(kFirstNames) + " " + pick(kSurnameHeads) + pick(kSurnameTails);
}

std::string Item(std::mt19937& random)
{
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    // Over 10,000,000 records this gives about 6,250 rare items, near 780 for each of the eight
    // names. The early return keeps them free of brands and serial numbers.
    if (random() % 1600 == 0) return pick(RareItems());
    std::string item = random() % 3 == 0 ? pick(kBrands) + " " + pick(kItems) : pick(kItems);
    // Replaces the whole item, brand included, with a size from 19 to 68 inches; the short query
    // "tv" finds these. The serial number is added afterwards, so a television can have one as
    // well.
    if (random() % 20 == 0) item = std::to_string(19 + random() % 50) + "\" TV";
    if (random() % 5 < 2) item += " " + SerialNumber(random);
    return item;
}

// Whole amounts from 5 to 3004, one in eight with ".50" added and, drawn separately, one in ten
// with a leading byte that is not a digit.
std::string Amount(std::mt19937& random)
{
    std::string amount = std::to_string(5 + random() % 3000);
    if (random() % 8 == 0) amount += ".50";
    if (random() % 10 == 0) amount = "\x9c" + amount;
    return amount;
}

// Out of 1000 answers about 3 are empty, 2 say "yesterday", 1 has the impossible month 13 and day
// 45, 94 look like "3/7/2019" and the other 900 like "03-07-19", both for 7 March 2019. The
// records thus include dates that cannot be read as a day.
std::string DateAnswer(std::mt19937& random, int year, int month, int day)
{
    const unsigned kind = random() % 1000;
    if (kind < 3) return "";
    if (kind < 5) return "yesterday";
    if (kind < 6) return "13-45-" + std::to_string(year % 100);
    char text[48];
    if (kind < 100) std::snprintf(text, sizeof text, "%d/%d/%04d", month, day, year);
    else std::snprintf(text, sizeof text, "%02d-%02d-%02d", month, day, year % 100);
    return text;
}

// Both ends are inclusive and cover 3653 days, three of the ten years being leap years. SomeDay
// picks its search days from the same range, so they fall where there are records.
const int kFirstDay = talvorin::DaysSince2000(2016, 1, 1);
const int kLastDay = talvorin::DaysSince2000(2025, 12, 31);

// One branch's log: its records spread evenly over the ten years, in order.
std::string MakeBranchLog(uint32_t seed)
{
    // A fixed seed per branch makes the log repeatable, so a folder pushed anew holds the same
    // kind of data and timings can be compared between runs.
    std::mt19937 random(seed);
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    std::vector<std::string> regulars;
    // Each branch draws its own regulars from its own seed. The same name can be drawn twice, and
    // two branches can share one.
    for (int i = 0; i < 20'000; ++i) regulars.push_back(pick(kFirstNames) + " " + pick(kSurnameHeads) + pick(kSurnameTails));
    const int days = kLastDay - kFirstDay + 1;
    std::string log;
    // Room for about 72 bytes a record, 28.8 MB in all, to spare the string repeated growth. It is
    // only an estimate: a longer log still fits.
    log.reserve(static_cast<size_t>(kRecordsPerBranch) * 72);
    for (int index = 0; index < kRecordsPerBranch; ++index) {
        // Maps the index evenly onto the days: index 0 gives the first day and 399,999 gives
        // offset 3652, the last, with 109 or 110 records a day. The product already reaches 1.46
        // billion, so with 600,000 records a branch it would no longer fit an int.
        const int day = kFirstDay + static_cast<int>(static_cast<int64_t>(index) * days / kRecordsPerBranch);
        const talvorin::FormDate on = talvorin::DateOfDays(day);
        std::string date = DateAnswer(random, on.year, on.month, on.day);
        std::string customer = Customer(random, regulars);
        std::string item = Item(random);
        // Date, customer and item were drawn in statements of their own, which fixes the order in
        // which they use the generator; the amount is drawn last.
        log += talvorin::FormatIntakeRecord({std::move(date), std::move(customer), std::move(item), Amount(random)});
    }
    return log;
}

// The position in this list also sets the seed of the branch's log (1000 plus the index), so
// reordering the names gives each branch other records.
const std::vector<std::string> kBranchNames = {
    "aberdeen", "bath", "belfast", "birmingham", "bradford", "brighton", "bristol", "cambridge", "cardiff",
    "coventry", "derby", "dundee", "edinburgh", "exeter", "glasgow", "hull", "leeds", "leicester",
    "liverpool", "london", "manchester", "newcastle", "norwich", "oxford", "york",
};

// ---- The server, kept between runs ----

std::string NewestServerBinaries()
{
    // Versions are compared as numbers, so 16 beats 9, which a comparison of text would get wrong.
    // A folder whose name is not a number reads as 0 and is passed over. If the parent folder is
    // missing, the error code leaves the loop empty and the throw below reports it.
    std::string best;
    int best_version = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        const int version = std::atoi(entry.path().filename().c_str());
        if (version > best_version && fs::exists(entry.path() / "bin" / "postgres")) {
            best_version = version;
            best = (entry.path() / "bin").string();
        }
    }
    if (best.empty()) throw std::runtime_error("no PostgreSQL server in /usr/lib/postgresql/*/bin");
    return best;
}

// Runs argv (as nobody when this is root: the server refuses root) and gives its pid.
pid_t Spawn(std::vector<std::string> argv, const std::string& output)
{
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr) throw std::runtime_error("running as root and there is no account nobody");
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                   "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "--"});
    }
    // The pointers point into the strings of argv, so argv must not change after this. The array
    // is built before the fork, so that the child has no memory to allocate for it, and execv
    // needs the null at its end.
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);  // a Ctrl+C of the benchmark leaves the server to its destructor
        // If the file cannot be opened the child goes on with the output it inherited, rather than
        // not starting at all.
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        setenv("LC_ALL", "C", 1);
        setenv("TZ", "UTC", 1);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit is used because a normal exit in the child would
        // run the parent's exit handlers and write out its copied stdio buffers a second time.
        _exit(127);
    }
    if (child < 0) throw std::runtime_error("cannot fork");
    return child;
}

// Gives the raw wait status, to be read with WIFEXITED and WEXITSTATUS. A wait broken off by a
// signal is taken up again.
int WaitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Owns the data folder's layout and the running server process: the constructor returns only once
// the server answers, and the destructor stops it. It cannot be copied, since two owners would
// both stop the same pid.
class BenchServer {
public:
    BenchServer()
        : folder_(Setting("TALVORIN_OFFICE_BENCH_DATA", std::string(TALVORIN_BUILD_DIR) + "/office-pg")),
          cores_(Setting("TALVORIN_OFFICE_BENCH_CORES", "0,1")), binaries_(NewestServerBinaries())
    {
        const std::string data = folder_ + "/data";
        // PG_VERSION is the file by which a PostgreSQL data folder is known. Without it
        // MakeCluster clears the whole of folder_, the "pushed" and "loaded" marks included, so
        // LoadRecords then pushes everything again.
        if (!fs::exists(data + "/PG_VERSION")) MakeCluster(data);
        // setpriv and taskset replace themselves with the command they are given, so pid_ is that
        // of the server itself and the signal in the destructor reaches it directly.
        pid_ = Spawn({"/usr/bin/taskset", "-c", cores_, binaries_ + "/postgres", "-D", data}, folder_ + "/server.log");
        const std::string probe = Connection("postgres") + " connect_timeout=5";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);  // a recovery may replay
        while (PQping(probe.c_str()) != PQPING_OK) {
            int status = 0;
            // Notices a server that ended during its start, so that the error comes at once and
            // not after the five minutes.
            if (waitpid(pid_, &status, WNOHANG) == pid_) throw std::runtime_error("the server ended; see " + folder_ + "/server.log");
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the server does not answer");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    ~BenchServer()
    {
        kill(pid_, SIGINT);  // a fast stop that keeps the data
        // The stop is finished only when the process is gone. Without the wait, a run started
        // straight after could find the folder still in use.
        WaitFor(pid_);
    }

    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    // libpq takes a host that begins with a slash as the folder of a Unix socket, so folder_ must
    // be an absolute path. The port then serves only to name the socket file and takes no TCP
    // port. The text "user=postgres" is replaced in TheBench, so the two must stay in step.
    std::string Connection(const std::string& database) const
    {
        return "host=" + folder_ + " port=5432 dbname=" + database + " user=postgres";
    }
    const std::string& folder() const { return folder_; }
    const std::string& cores() const { return cores_; }

private:
    void MakeCluster(const std::string& data)
    {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // Spawn runs initdb as nobody when this is root, so the folder must belong to nobody
        // before initdb writes into it.
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr || chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
                throw std::runtime_error("cannot hand " + folder_ + " to nobody");
        }
        const int status = WaitFor(Spawn({binaries_ + "/initdb", "-D", data, "-U", "postgres", "-A", "trust", "-E",
                                          "UTF8", "--locale=C", "-N"},
                                         folder_ + "/initdb.log"));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("initdb failed; see " + folder_);
        // Appended because the last value of a setting wins in postgresql.conf, over those initdb
        // wrote. This happens only when the cluster is made: a changed setting does not reach a
        // kept folder. One parallel worker beside the leading process makes two, to match the two
        // default cores. With fsync off, the data outlives a clean stop but may not outlive a
        // crash of the machine.
        std::ofstream(data + "/postgresql.conf", std::ios::app)
            << "listen_addresses = ''\n"
               "unix_socket_directories = '" << folder_ << "'\n"
               "port = 5432\n"
               "fsync = off\n"
               "synchronous_commit = off\n"
               "full_page_writes = off\n"
               "shared_buffers = 2GB\n"
               "effective_cache_size = 8GB\n"
               "maintenance_work_mem = 1GB\n"
               "max_wal_size = 8GB\n"
               "work_mem = 16MB\n"
               "random_page_cost = 1.1\n"
               "jit = off\n"
               "max_parallel_workers_per_gather = 1\n"
               "max_parallel_maintenance_workers = 1\n"
               "dynamic_shared_memory_type = mmap\n";
    }

    std::string folder_;
    std::string cores_;
    std::string binaries_;
    // Set by Spawn in the constructor. The destructor runs only after a completed constructor, so
    // kill never gets the -1, which would signal every process this user may signal.
    pid_t pid_ = -1;
};

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PushRecords(const BenchServer& server);
void MakeSchema(const BenchServer& server, const std::string& made_before);

// The records pushed, the office's schema over them and the statistics, once
// for a kept folder.
void LoadRecords(const BenchServer& server)
{
    // Two marks, so that a new schema version does not cost a new push. Each is written only after
    // its step has succeeded: a step that throws leaves the old mark, and the next run does that
    // step again.
    const std::string pushed_mark = server.folder() + "/pushed";
    const std::string mark = server.folder() + "/loaded";
    std::string pushed, loaded;
    // A mark that does not exist leaves the string empty, which matches no version.
    std::getline(std::ifstream(pushed_mark), pushed);
    std::getline(std::ifstream(mark), loaded);
    if (pushed == kDataVersion && loaded == kSchemaVersion) return;
    if (pushed != kDataVersion) PushRecords(server);
    std::ofstream(pushed_mark) << kDataVersion << "\n";
    MakeSchema(server, loaded);
    std::ofstream(mark) << kSchemaVersion << "\n";
}

void PushRecords(const BenchServer& server)
{
    // Connected to "postgres" because a database cannot be dropped by a session that is connected
    // to it.
    SqlSession admin(server.Connection("postgres"));
    admin.Run(std::string("DROP DATABASE IF EXISTS ") + kDatabase);
    admin.Run(std::string("CREATE DATABASE ") + kDatabase);
    const auto start = std::chrono::steady_clock::now();
    const std::string log = server.folder() + "/TALVORIN.DAT";
    for (int branch = 0; branch < kBranches; ++branch) {
        {
            // The inner block closes the file, and so writes out its last buffer, before the push
            // reads it. The same path is truncated and used again for each branch, so only one log
            // is on disk at a time.
            std::ofstream out(log, std::ios::binary | std::ios::trunc);
            const std::string records = MakeBranchLog(1000 + static_cast<uint32_t>(branch));
            out.write(records.data(), static_cast<std::streamsize>(records.size()));
        }
        const talvorin::ProcessCost cost = talvorin::RunToNull(
            {TALVORIN_LOG_TOOL, "push", "--branch", kBranchNames[static_cast<size_t>(branch)], server.Connection(kDatabase), log});
        if (!cost.ok) throw std::runtime_error("the push of " + kBranchNames[static_cast<size_t>(branch)] + " failed");
    }
    fs::remove(log);
    std::fprintf(stderr, "office_pg: %d records made and pushed in %.1f s\n", kBranches * kRecordsPerBranch, SecondsSince(start));
}

void MakeSchema(const BenchServer& server, const std::string& made_before)
{
    SqlSession database(server.Connection(kDatabase));
    // What the first version of the schema left, which the statements would not replace.
    if (made_before == kDataVersion) {
        // An underscore in LIKE stands for any character, so it is escaped to match only names
        // that really begin with "office_".
        database.Run("DO $$ DECLARE r record; BEGIN FOR r IN SELECT indexname FROM pg_indexes"
                     " WHERE tablename = 'intake_record' AND indexname LIKE 'office\\_%' LOOP"
                     " EXECUTE 'DROP INDEX ' || quote_ident(r.indexname); END LOOP; END $$");
        database.Run("ALTER TABLE intake_record DROP COLUMN IF EXISTS office_text");
        database.Run("DROP TABLE IF EXISTS office_customer_name");
    }
    const auto schema = std::chrono::steady_clock::now();
    for (const std::string& statement : talvorin::OfficeSchemaStatements())
        database.Run(statement);
    std::fprintf(stderr, "office_pg: the office's schema and indexes made in %.1f s\n", SecondsSince(schema));
    const auto analyze = std::chrono::steady_clock::now();
    // VACUUM marks the pages as visible to all, which index-only scans depend on, and ANALYZE
    // gathers the planner's statistics. Done here, neither is left to the background workers
    // during the timings. VACUUM cannot run inside a transaction, so each table has its own
    // statement.
    database.Run("VACUUM (ANALYZE) intake_record");
    database.Run("VACUUM (ANALYZE) office_customer_name");
    std::fprintf(stderr, "office_pg: VACUUM ANALYZE in %.1f s\n", SecondsSince(analyze));
}

// The server and its records, from the first benchmark that asks to the end of the program.
BenchServer& Server()
{
    // The server must be up before the records are loaded, and the two statics are initialised in
    // this order, once. If LoadRecords throws, the server stays up and the next call tries the
    // loading again.
    static BenchServer server;
    static const bool loaded = (LoadRecords(server), true);
    (void)loaded;
    return server;
}

// ---- The searches ----

// This program on the server's cores too, and with it the office it starts:
// the office and its database on one small machine.
void PinToCores(const std::string& cores)
{
    // For "2,3" atoi reads 2 and stops at the comma, then the search moves on to 3. Only single
    // numbers parted by commas are understood: a range such as "0-3" would give core 0 alone.
    cpu_set_t set;
    CPU_ZERO(&set);
    size_t at = 0;
    while (at < cores.size()) {
        CPU_SET(std::atoi(cores.c_str() + at), &set);
        const size_t comma = cores.find(',', at);
        at = comma == std::string::npos ? cores.size() : comma + 1;
    }
    sched_setaffinity(0, sizeof set, &set);
}

// Values taken from the records themselves: customers, serial numbers, places.
struct Samples {
    std::vector<std::string> customers;
    // Digits only, whatever separators the item was typed with.
    std::vector<std::string> serials;
    std::vector<talvorin::RecordRef> places;
};

// The source in this program, and the real talvorin-office over the same
// database, signed in, asked the same over HTTP.
struct Bench {
    // Members are destroyed in reverse order, and the order here relies on it: the source goes
    // before the sessions it was made over, and the office before the folder it was started in.
    std::unique_ptr<talvorin::DatabaseSessions> sessions;
    std::unique_ptr<talvorin::DatabaseSource> source;
    std::unique_ptr<talvorin::testing::TempDir> folder;
    std::unique_ptr<talvorin::testing::OfficeProcess> office;
    std::string cookie;
    Samples samples;
};

Bench& TheBench()
{
    static const std::unique_ptr<Bench> bench = [] {
        // Calling Server() first completes its static before this one, so at the end of the
        // program the bench is destroyed first, and its sessions and office are gone before the
        // server stops.
        BenchServer& server = Server();
        // Comes after Server(), so making and pushing the records is not held to these cores on
        // this program's side, and before the office starts, because a child process inherits the
        // affinity.
        PinToCores(server.cores());
        SqlSession admin(server.Connection(kDatabase));
        // A role belongs to the whole cluster and may be left from an earlier run, hence the
        // check. The role "office" must exist already, so this has to follow the loading.
        admin.Run("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'office_bench') THEN"
                  " CREATE ROLE office_bench LOGIN IN ROLE office; END IF; END $$");
        std::string login = server.Connection(kDatabase);
        // 13 is the length of "user=postgres". The source and the office both sign in as this
        // role, not as the superuser.
        login.replace(login.find("user=postgres"), 13, "user=office_bench");
        auto made = std::make_unique<Bench>();
        made->sessions = std::make_unique<talvorin::DatabaseSessions>(login, 1);
        std::string error;
        if (!made->sessions->Open(error)) throw std::runtime_error(error);
        made->source = std::make_unique<talvorin::DatabaseSource>(*made->sessions);
        made->folder = std::make_unique<talvorin::testing::TempDir>();
        made->office = std::make_unique<talvorin::testing::OfficeProcess>();
        // Port 0 lets the system choose a free port; TimeRequests asks the office object which one
        // it was.
        if (!made->office->Start(made->folder->path(), {"--listen", "127.0.0.1:0", "--database", login}))
            throw std::runtime_error("talvorin-office does not start: " + made->office->Errors());
        made->cookie = talvorin::testing::SignInWithToken(*made->office);
        // SYSTEM samples whole pages, about 0.05 percent of them, which is quick on a table of
        // this size. The fixed REPEATABLE seed gives the same sample on each run as long as the
        // table does not change.
        for (const auto& row : admin.Query("SELECT customer FROM intake_record TABLESAMPLE SYSTEM (0.05) REPEATABLE (7) LIMIT 300"))
            made->samples.customers.push_back(row[0].value_or(""));
        // For "Violin SN 4821-7719/03" the pattern takes "N 4821-7719/03" and the replacement
        // leaves "4821771903". The "serial ..." form has neither # nor N before its digits and is
        // not sampled. The WHERE repeats the pattern so that no row gives null.
        for (const auto& row : admin.Query("SELECT regexp_replace(substring(item FROM '[#N] ?[0-9][0-9 ./-]+$'), '[^0-9]', '', 'g')"
                                           " FROM intake_record TABLESAMPLE SYSTEM (0.05) REPEATABLE (8)"
                                           " WHERE item ~ '[#N] ?[0-9][0-9 ./-]+$' LIMIT 300"))
            made->samples.serials.push_back(row[0].value_or(""));
        for (const auto& row : admin.Query("SELECT branch, log_id, log_offset FROM intake_record"
                                           " TABLESAMPLE SYSTEM (0.05) REPEATABLE (9) LIMIT 300"))
            made->samples.places.push_back({row[0].value_or(""), std::stoll(row[1].value_or("0")), std::stoll(row[2].value_or("0"))});
        return made;
    }();
    return *bench;
}

// Takes a copy, since it sorts. With 200 values, 0.95 gives index 190, the 191st smallest; the min
// keeps a fraction of 1 inside the list, and an empty list gives 0.
double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

// One kind of request: what the source is asked for the variant, and the
// page of the office that asks it.
struct Request {
    // Runs after the function that made it has returned, so it must hold its values by copy. False
    // ends the benchmark with the error text.
    std::function<bool(Bench&, std::string&)> ask;
    std::string path;
};

// Times request after request (`make` given the variant, counting up) through
// the source and then through the office over HTTP; the figures in ms. The
// office's own time is that of the page less that of the source, the
// database's answers included in both.
template <typename Make>
void TimeRequests(benchmark::State& state, const Make& make)
{
    Bench* bench = nullptr;
    try {
        // The first benchmark to come here may start the server and push all records, which can
        // take minutes. It happens before the loop, so no iteration counts it. A failure skips
        // this benchmark, and the next one tries again.
        bench = &TheBench();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    std::vector<double> through_source, through_office;
    size_t variant = 0;
    for (auto _ : state) {
        // Made before the clock starts, so the work of choosing values, such as the extra search
        // in BM_NextPage, is not timed.
        const Request request = make(*bench, variant++);
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        if (!request.ask(*bench, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const double source_ms = SecondsSince(start) * 1000;
        const auto asked = std::chrono::steady_clock::now();
        // The same question as the source has just answered, so the database probably has its
        // pages in memory by now. Swapping the two would move that advantage to the source.
        const talvorin::testing::HttpReply reply = talvorin::testing::Ask(bench->office->port(), "GET", request.path, bench->cookie);
        const double office_ms = SecondsSince(asked) * 1000;
        // An error page may come back quickly, so it ends the benchmark and does not enter the
        // figures.
        if (reply.status != 200) {
            state.SkipWithError(("the office answered " + std::to_string(reply.status) + " to " + request.path).c_str());
            return;
        }
        // In seconds, as the library expects. Only the source's time is reported, so the time
        // column of the output leaves out the HTTP request.
        state.SetIterationTime(source_ms / 1000);
        through_source.push_back(source_ms);
        through_office.push_back(office_ms);
    }
    state.counters["p50_ms"] = Percentile(through_source, 0.50);
    state.counters["p95_ms"] = Percentile(through_source, 0.95);
    state.counters["page_p50_ms"] = Percentile(through_office, 0.50);
    state.counters["page_p95_ms"] = Percentile(through_office, 0.95);
    // A difference of two medians, not the median of the differences: 12 ms for the page and 9 ms
    // for the source give 3 ms. Noise can make it negative when both are close.
    state.counters["office_own_p50_ms"] = Percentile(through_office, 0.50) - Percentile(through_source, 0.50);
}

// A search of the source and the results page of the same search.
Request Search(const talvorin::SearchParams& params)
{
    // The params are copied into the closure, which outlives this call. Turning them into the
    // source's request is part of the timed work.
    return {[params](Bench& bench, std::string& error) {
                talvorin::SearchResult result;
                return bench.source->Search(talvorin::ToSearchRequest(params), result, error);
            },
            "/search?" + talvorin::SearchQueryString(params, true)};
}

talvorin::SearchParams Words(const std::string& query, talvorin::SearchField field = talvorin::SearchField::Any)
{
    talvorin::SearchParams params;
    params.q = query;
    params.field = field;
    return params;
}

template <typename T>
const T& Nth(const std::vector<T>& values, size_t variant)
{
    // 7919 is a prime, so unless the size is a multiple of it the steps visit each value once
    // before any comes again, and neighbours in the list are not asked in turn. With 300 samples
    // the indexes go 0, 119, 238, 57. The list must not be empty, as the size is the divisor.
    return values[variant * 7919 % values.size()];
}

talvorin::FormDate SomeDay(size_t variant)
{
    // Variant 1 gives 7919 % 3652 = 615 days after 1 January 2016, which is 7 September 2017. The
    // 200 variants of a round are 200 different days, so no day is asked twice.
    return talvorin::DateOfDays(kFirstDay + static_cast<int64_t>(variant * 7919 % static_cast<size_t>(kLastDay - kFirstDay)));
}

const std::vector<std::string> kCommonWords = {"ring", "guitar", "watch", "gold", "drill", "laptop", "camera", "chain"};
const std::vector<std::string> kTwoWords = {"gold ring", "electric guitar", "fender guitar", "canon camera",
                                            "cordless drill", "silver necklace", "steel watch"};
const std::vector<std::string> kShortWords = {"tv", "sn", "by", "k"};
// Searched in the customer field, or beside an item word in BM_WordInBranchMonth. The last one is
// written in two-byte UTF-8, unlike the single-byte escapes in kFirstNames.
const std::vector<std::string> kNameWords = {"ashley", "woodford", "greenton", "kingsley", "marwell", "r\xc3\xa9n\xc3\xa9"};

// The same fixed number of iterations for each benchmark, so that all percentiles rest on as many
// values; left alone, the library would choose the number itself.
constexpr int kRound = 200;

void BM_Newest(benchmark::State& state)
{
    // No words, branch or dates, so each iteration asks the same; the spread between p50 and p95
    // is then noise, not a difference of values.
    TimeRequests(state, [](Bench&, size_t) { return Search({}); });
}
void BM_CommonWord(benchmark::State& state)
{
    TimeRequests(state, [](Bench&, size_t variant) { return Search(Words(Nth(kCommonWords, variant))); });
}
void BM_TwoWords(benchmark::State& state)
{
    TimeRequests(state, [](Bench&, size_t variant) { return Search(Words(Nth(kTwoWords, variant))); });
}
void BM_RareWord(benchmark::State& state)
{
    TimeRequests(state, [](Bench&, size_t variant) { return Search(Words(Nth(RareItems(), variant))); });
}
void BM_ShortWord(benchmark::State& state)
{
    TimeRequests(state, [](Bench&, size_t variant) { return Search(Words(Nth(kShortWords, variant))); });
}
void BM_NoMatch(benchmark::State& state)
{
    // None of the word lists contains "zqx", so these ten queries can find nothing in the records
    // made here.
    TimeRequests(state, [](Bench&, size_t variant) { return Search(Words("zqx" + std::to_string(variant % 10))); });
}
void BM_SerialNumber(benchmark::State& state)
{
    // The query is the bare digits, while most of the sampled items hold them broken up by dots,
    // dashes or spaces.
    TimeRequests(state, [](Bench& bench, size_t variant) { return Search(Words(Nth(bench.samples.serials, variant))); });
}
void BM_CustomerWord(benchmark::State& state)
{
    TimeRequests(state, [](Bench&, size_t variant) {
        return Search(Words(Nth(kNameWords, variant), talvorin::SearchField::Customer));
    });
}
void BM_QuotedItem(benchmark::State& state)
{
    TimeRequests(state, [](Bench&, size_t variant) {
        // The escaped quotes are part of the query, which sets it apart from the unquoted words of
        // BM_TwoWords.
        return Search(Words(variant % 2 == 0 ? "\"gold ring\"" : "\"pocket watch\"", talvorin::SearchField::Item));
    });
}
void BM_DayOfBranch(benchmark::State& state)
{
    TimeRequests(state, [](Bench&, size_t variant) {
        talvorin::SearchParams params;
        params.branch = Nth(kBranchNames, variant);
        // One day in one branch, about 110 records as they were made.
        params.from = params.to = SomeDay(variant);
        return Search(params);
    });
}
void BM_DayOfChain(benchmark::State& state)
{
    TimeRequests(state, [](Bench&, size_t variant) {
        talvorin::SearchParams params;
        // The same single day over all 25 branches, about 2,740 records.
        params.from = params.to = SomeDay(variant);
        return Search(params);
    });
}
void BM_WordInBranchMonth(benchmark::State& state)
{
    TimeRequests(state, [](Bench&, size_t variant) {
        // Joins an item word and a name word, "ring ashley" for variant 0, so the two are usually
        // found in different fields of a record.
        talvorin::SearchParams params = Words(Nth(kCommonWords, variant) + " " + Nth(kNameWords, variant));
        params.branch = Nth(kBranchNames, variant + 3);
        params.from = SomeDay(variant);
        // Goes through the day number so that months and years carry over: from 7 September 2017
        // it gives 7 October 2017.
        params.to = talvorin::DateOfDays(talvorin::DaysSince2000(params.from->year, params.from->month, params.from->day) + 30);
        return Search(params);
    });
}
void BM_RareWordInYear(benchmark::State& state)
{
    TimeRequests(state, [](Bench&, size_t variant) {
        talvorin::SearchParams params = Words(Nth(RareItems(), variant));
        // The ten years and eight names come round together after 40 variants, so a round asks
        // each pair five times. A pair has about 78 records.
        params.from = talvorin::FormDate{2016 + static_cast<int>(variant % 10), 1, 1};
        params.to = talvorin::FormDate{2016 + static_cast<int>(variant % 10), 12, 31};
        return Search(params);
    });
}
void BM_NextPage(benchmark::State& state)
{
    TimeRequests(state, [](Bench& bench, size_t variant) {
        talvorin::SearchParams params = Words(Nth(kCommonWords, variant));
        talvorin::SearchResult first;
        std::string error;
        bench.source->Search(talvorin::ToSearchRequest(params), first, error);  // not timed: the cursor
        params.after = first.next;
        return Search(params);
    });
}
void BM_Customer(benchmark::State& state)
{
    TimeRequests(state, [](Bench& bench, size_t variant) {
        const std::string name = Nth(bench.samples.customers, variant);
        // Takes its Bench as a parameter and captures only the name, because `bench` here belongs
        // to the call that makes the request.
        return Request{[name](Bench& b, std::string& error) {
                           talvorin::CustomerResult result;
                           // Encoded for the URL because names hold spaces, and some a comma or
                           // bytes outside ASCII.
                           return b.source->FindCustomer({name, std::nullopt, talvorin::kPageRows}, result, error);
                       },
                       "/customer?name=" + talvorin::PercentEncode(name)};
    });
}
void BM_RecordPage(benchmark::State& state)
{
    TimeRequests(state, [](Bench& bench, size_t variant) {
        const talvorin::RecordRef ref = Nth(bench.samples.places, variant);
        return Request{[ref](Bench& b, std::string& error) {
                           talvorin::RecordPage page;
                           bool found = false;
                           // A record that is not found counts as a failure: each place was read
                           // from the table, so it must be there.
                           return b.source->ReadRecord(ref, 3, page, found, error) && found;
                       },
                       talvorin::RecordPath(ref)};
    });
}
void BM_Branches(benchmark::State& state)
{
    TimeRequests(state, [](Bench&, size_t) {
        return Request{[](Bench& b, std::string& error) {
                           std::vector<talvorin::BranchState> branches;
                           // Also checks that all 25 branches are listed, so an incomplete load
                           // ends in an error and not in a good time.
                           return b.source->ListBranches(branches, error) && branches.size() == kBranchNames.size();
                       },
                       "/branches"};
    });
}

// UseManualTime is needed for SetIterationTime to count; otherwise the library would time the
// whole loop body, with the office's page in it.
#define OFFICE_BENCHMARK(name) BENCHMARK(name)->UseManualTime()->Iterations(kRound)->Unit(benchmark::kMillisecond)
OFFICE_BENCHMARK(BM_Newest);
OFFICE_BENCHMARK(BM_CommonWord);
OFFICE_BENCHMARK(BM_TwoWords);
OFFICE_BENCHMARK(BM_RareWord);
OFFICE_BENCHMARK(BM_ShortWord);
OFFICE_BENCHMARK(BM_NoMatch);
OFFICE_BENCHMARK(BM_SerialNumber);
OFFICE_BENCHMARK(BM_CustomerWord);
OFFICE_BENCHMARK(BM_QuotedItem);
OFFICE_BENCHMARK(BM_DayOfBranch);
OFFICE_BENCHMARK(BM_DayOfChain);
OFFICE_BENCHMARK(BM_WordInBranchMonth);
OFFICE_BENCHMARK(BM_RareWordInYear);
OFFICE_BENCHMARK(BM_NextPage);
OFFICE_BENCHMARK(BM_Customer);
OFFICE_BENCHMARK(BM_RecordPage);
OFFICE_BENCHMARK(BM_Branches);

}  // namespace

// The server is started by the first benchmark that runs, not here, so listing the benchmarks does
// not start it. The statics are destroyed when main returns, which stops the office and then the
// server.
BENCHMARK_MAIN();
