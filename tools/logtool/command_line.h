// What the command line asks of talvorin-log, and the texts of --help.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "forms/export_format.h"
#include "reading/form_date.h"
#include "log/intake_log.h"

namespace talvorin {

enum class Command { Export, Check, Backup, Push, Setup };

struct Request {
    enum class Kind { Run, Help, CommandHelp, Version } kind = Kind::Run;
    Command command = Command::Export;
    std::string file = kIntakeLogName;
    // export
    ExportFormat format = ExportFormat::Csv;
    std::optional<FormDate> from;
    std::optional<FormDate> to;
    bool skip_bad = false;
    // backup
    std::string destination;
    // push: the libpq connection string or URI, and the branch (none: the host name)
    std::string database;
    std::optional<std::string> branch;
    // setup: --branch NAME with --role ROLE registers a shop; --rename OLD NEW
    std::optional<std::string> role;
    std::optional<std::pair<std::string, std::string>> rename;
};

// A command line that asks for nothing the tool does: the words that say why.
struct UsageError {
    std::string message;
};

std::variant<Request, UsageError> ReadCommandLine(int argc, const char* const* argv);

std::string UsageText();
std::string CommandHelpText(Command command);

}  // namespace talvorin
