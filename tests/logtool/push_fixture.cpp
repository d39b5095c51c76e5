// A database per push test, the push run against it, and its rows read back.
#include "push_fixture.h"

namespace talvorin::testing {

std::string NumberedRecord(int i)
{
    return IntakeRecord({"12-" + std::to_string(10 + i % 18) + "-92", "Customer " + std::to_string(i),
                         "Item " + std::to_string(i), std::to_string(10 * i)});
}

std::string NumberedRecords(int from, int to)
{
    std::string records;
    for (int i = from; i <= to; ++i) records += NumberedRecord(i);
    return records;
}

std::vector<std::string> PushSettings(const std::string& home) { return {"HOME=" + home}; }

void PushTest::SetUp()
{
    try {
        server_ = &PrivatePostgres();
        UseNewDatabase();
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
}

void PushTest::UseNewDatabase()
{
    database_ = NewDatabase(*server_);
    sql_ = std::make_unique<SqlSession>(Target());
    const ProcessRun setup = SetUp({});
    if (setup.exit_code != 0) throw std::runtime_error("talvorin-log setup failed: " + setup.err);
}

ProcessRun PushTest::SetUp(const std::vector<std::string>& options, const std::string& connection)
{
    std::vector<std::string> args = {"setup"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(connection.empty() ? Target() : connection);
    return RunLogTool(home(), args, PushSettings(home()));
}

ProcessRun PushTest::PushLog(const std::string& folder, const std::vector<std::string>& options, const std::string& file)
{
    std::vector<std::string> args = {"push"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(Target());
    if (!file.empty()) args.push_back(file);
    return RunLogTool(folder, args, PushSettings(home()));
}

namespace {

std::vector<PlacedLine> Placed(const std::vector<SqlRow>& rows)
{
    std::vector<PlacedLine> lines;
    for (const SqlRow& row : rows) lines.emplace_back(std::stoll(row[0].value()), ByteaBytes(row[1].value()));
    return lines;
}

}  // namespace

std::vector<PlacedLine> PushTest::Pushed(const std::string& branch)
{
    return Placed(sql().Query("SELECT log_offset, raw FROM intake_record WHERE branch = $1 ORDER BY log_id, log_offset",
                              {branch}));
}

std::vector<PlacedLine> PushTest::PushedOfLog(const std::string& first)
{
    return Placed(sql().Query("SELECT r.log_offset, r.raw FROM intake_record r JOIN intake_log l USING (log_id)"
                              " WHERE l.first_record = decode($1, 'hex') ORDER BY r.log_offset",
                              {ToHex(first)}));
}

}  // namespace talvorin::testing
