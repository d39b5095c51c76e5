// The push tests' set-up: a database of its own on the private PostgreSQL
// server for each test, its tables made by talvorin-log setup, talvorin-log push run against it as a real process
// (with a home folder of its own, so that no .pgpass or service file of the
// machine is read), and the rows it left there.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "logtool_support.h"
#include "support/log_lines.h"
#include "testbed/postgres_server.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {

// Record `i` of a made log ("12-10-92", "Customer 1", "Item 1", "10" and on),
// with its CR LF; records `from` to `to` one after the other.
std::string NumberedRecord(int i);
std::string NumberedRecords(int from, int to);

// The environment of a tool run that talks to the server: its own HOME.
std::vector<std::string> PushSettings(const std::string& home);

class PushTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Another new database, set up, for the rest of the test.
    void UseNewDatabase();
    // talvorin-log setup `options` DATABASE (the test's database as the superuser, or `connection`).
    ProcessRun SetUp(const std::vector<std::string>& options, const std::string& connection = "");

    // The connection string of the test's database, as the superuser.
    std::string Target() const { return server_->Connection(database_); }

    // talvorin-log push `options` DATABASE [file] in `folder`.
    ProcessRun PushLog(const std::string& folder, const std::vector<std::string>& options = {},
                    const std::string& file = "");

    // The records in intake_record of `branch` (offset and raw bytes), log by log.
    std::vector<PlacedLine> Pushed(const std::string& branch);
    // The same of the one log whose first record is `first`.
    std::vector<PlacedLine> PushedOfLog(const std::string& first);

    SqlSession& sql() { return *sql_; }
    const PostgresServer& server() const { return *server_; }
    const std::string& database() const { return database_; }
    const std::string& home() const { return home_.path(); }

private:
    const PostgresServer* server_ = nullptr;
    std::string database_;
    std::unique_ptr<SqlSession> sql_;
    TempDir home_;
};

}  // namespace talvorin::testing
