// Reading talvorin-log's command line.
#include "command_line.h"

#include <string_view>
#include <vector>

namespace talvorin {

namespace {

// Turns the words of the command line into a Request, or into a UsageError that says what is wrong
// with them, and holds the help texts. ReadCommandLine settles the command first, because the
// options accepted depend on it; ReadCommandWords then sorts the remaining words into options and
// operands, and setup's operands go on to ReadSetupOperands. Checks that compare several options
// or count operands wait until the words are all read, so options may stand before, between or
// after the operands. Nothing is opened or connected here. The usage lines below are shared by the
// general help and the commands' own help.
constexpr const char* kExportUsage =
    "talvorin-log export [--format csv|jsonl|xlsx] [--from DATE] [--to DATE] [--skip-bad] [FILE]";
constexpr const char* kCheckUsage = "talvorin-log check [FILE]";
constexpr const char* kBackupUsage = "talvorin-log backup DEST [FILE]";
constexpr const char* kPushUsage = "talvorin-log push [--branch NAME] [--skip-bad] DATABASE [FILE]";
constexpr const char* kSetupUsage = "talvorin-log setup [--branch NAME --role ROLE | --rename OLD NEW] DATABASE";

// The inverse of the comparisons in ReadCommandLine: a command added there needs its word here
// too, or its error messages would name no command.
const char* CommandName(Command command)
{
    switch (command) {
    case Command::Export: return "export";
    case Command::Check: return "check";
    case Command::Backup: return "backup";
    case Command::Push: return "push";
    case Command::Setup: return "setup";
    }
    return "";
}

// Puts the command before the message and a pointer to its help behind it, for example "push: an
// empty DATABASE (talvorin-log push --help tells more)".
UsageError Misuse(Command command, const std::string& what)
{
    return {std::string(CommandName(command)) + ": " + what + " (talvorin-log " + CommandName(command) +
            " --help tells more)"};
}

// An option's value: after "=" in the same word, else the next word.
std::optional<std::string> TakeValue(std::string_view word, size_t name_length, int& i, int argc,
                                     const char* const* argv)
{
    // With "--from=12-15-92" the name is 6 long, so the value starts at index 7, past the "=".
    // "--from=" yields an empty string, which counts as a value given, not as a missing one.
    if (word.size() > name_length) return std::string(word.substr(name_length + 1));
    if (i + 1 >= argc) return std::nullopt;
    // Moving i on makes the caller's loop skip the value. The next word is taken whatever it looks
    // like: "--branch --skip-bad" makes "--skip-bad" the branch name.
    return std::string(argv[++i]);
}

// setup DATABASE, setup --branch NAME --role ROLE DATABASE, setup --rename OLD NEW DATABASE.
std::variant<Request, UsageError> ReadSetupOperands(Request request, const std::vector<std::string>& operands)
{
    const Command setup = Command::Setup;
    // Tested before the pairing of --branch and --role, so that "--rename" with a lone "--branch"
    // is told about the real conflict and not asked for a role.
    if (request.rename && (request.branch || request.role))
        return Misuse(setup, "--rename goes alone, without --branch or --role");
    // True when exactly one of the two was given; both or neither pass.
    if (request.branch.has_value() != request.role.has_value())
        return Misuse(setup, "--branch and --role go together");
    // The words after --rename are not read as its values but arrive as ordinary operands, hence
    // three with it (OLD, NEW, DATABASE) and one without.
    const size_t needed = request.rename ? 3 : 1;
    if (operands.size() < needed)
        return Misuse(setup, request.rename ? "--rename needs OLD, NEW and DATABASE" : "the database DATABASE is missing");
    if (operands.size() > needed) return Misuse(setup, "too many names: " + operands.back());
    // Replaces the empty pair that ReadCommandWords put there as a mark. The two size checks above
    // guarantee that operands 0 and 1 exist.
    if (request.rename) request.rename = std::make_pair(operands[0], operands[1]);
    // Exactly `needed` operands are left at this point, so the last one is DATABASE in either
    // form: index 2 with --rename, index 0 without.
    request.database = operands.back();
    if (request.database.empty()) return Misuse(setup, "an empty DATABASE");
    if (request.role && request.role->empty()) return Misuse(setup, "an empty --role");
    return request;
}

// Expects request.command to be set already, and fills in the copy it was given. The first misuse
// found ends the reading, so a command line with several mistakes reports one of them.
std::variant<Request, UsageError> ReadCommandWords(Request request, int argc, const char* const* argv)
{
    std::vector<std::string> operands;
    bool options_end = false;
    // Words 0 and 1 are the program and the command, which ReadCommandLine has dealt with.
    for (int i = 2; i < argc; ++i) {
        const std::string_view word = argv[i];
        // A lone "-" and an empty word are shorter than 2 and so count as operands. After "--"
        // everything does, which lets a file name begin with a dash: "check -- -old.dat".
        if (options_end || word.size() < 2 || word.substr(0, 1) != "-") {
            operands.emplace_back(word);
            continue;
        }
        if (word == "--") {
            options_end = true;
            continue;
        }
        // Help returns at once, without looking at later words or at missing operands. A mistake
        // in an earlier word is still reported instead, and "--format --help" takes "--help" as
        // the format.
        if (word == "-h" || word == "--help") {
            request.kind = Request::Kind::CommandHelp;
            return request;
        }
        // Without an "=" find gives npos, and substr then keeps the whole word; "--format=csv"
        // gives "--format".
        const std::string_view name = word.substr(0, word.find('='));
        const bool exporting = request.command == Command::Export;
        const bool pushing = request.command == Command::Push;
        const bool setting_up = request.command == Command::Setup;
        // An option is known only together with its command: --from after push falls through both
        // tests and is reported as unknown.
        const bool takes_value = (exporting && (name == "--format" || name == "--from" || name == "--to")) ||
                                 ((pushing || setting_up) && name == "--branch") || (setting_up && name == "--role");
        const bool flag = ((exporting || pushing) && name == "--skip-bad") || (setting_up && name == "--rename");
        if (!takes_value && !flag) return Misuse(request.command, "unknown option " + std::string(name));
        if (!takes_value) {
            // The name is shorter than the word only when an "=" was there, so "--skip-bad=no" is
            // refused instead of being read as --skip-bad.
            if (name != word) return Misuse(request.command, std::string(name) + " takes no value");
            // An engaged optional with two empty names records that the option was seen;
            // ReadSetupOperands fills in the names once the operands are known.
            if (name == "--rename") request.rename.emplace();
            else request.skip_bad = true;
            continue;
        }
        const std::optional<std::string> value = TakeValue(word, name.size(), i, argc, argv);
        if (!value) return Misuse(request.command, std::string(name) + " needs a value");
        // Kept as typed, with a repeated option overwriting the earlier value. Empty values get
        // past this point and are judged after the loop.
        if (name == "--branch" || name == "--role") {
            (name == "--branch" ? request.branch : request.role) = *value;
            continue;
        }
        if (name == "--format") {
            // The comparison is exact, so "CSV" in capitals is refused.
            if (*value == "csv") {
                request.format = ExportFormat::Csv;
            } else if (*value == "jsonl") {
                request.format = ExportFormat::JsonLines;
            } else if (*value == "xlsx") {
                request.format = ExportFormat::Xlsx;
            } else {
                return Misuse(request.command, "--format is csv, jsonl or xlsx, not \"" + *value + "\"");
            }
            continue;
        }
        // An empty result means that the text is no date, and the message quotes it as typed. From
        // here on takes_value leaves just --from and --to, which the last line of the loop tells
        // apart.
        const std::optional<FormDate> date = ReadFormDate(*value);
        if (!date)
            return Misuse(request.command, std::string(name) + " \"" + *value +
                                               "\" is not a month-day-year date such as 12-15-92");
        (name == "--from" ? request.from : request.to) = date;
    }
    // Done after the loop because --to may come before --from. Equal dates pass and select a
    // single day, and one bound alone leaves the other side open.
    if (request.from && request.to && *request.to < *request.from)
        return Misuse(request.command, "the --to date comes before the --from date");

    // Setup leaves here because it has no FILE: its last operand is the database, whereas the code
    // below treats what follows the needed operand as the log.
    if (request.command == Command::Setup) return ReadSetupOperands(std::move(request), operands);
    // backup and push take one operand before FILE.
    const bool pushing = request.command == Command::Push;
    // The operands that must come before the optional FILE: one for backup and push, none for
    // export and check. At most needed + 1 are accepted.
    const size_t needed = request.command == Command::Backup || pushing ? 1 : 0;
    // With needed at 0 this cannot be true, so the message has to tell apart just push and backup.
    if (operands.size() < needed)
        return Misuse(request.command, pushing ? "the database DATABASE is missing" : "the destination DEST is missing");
    // The database is not repeated: it may name more than it should be shown with.
    if (operands.size() > needed + 1) return Misuse(request.command, "too many names: " + operands.back());
    // FILE sits right behind the needed operands: "backup COPY.DAT OLD.DAT" has needed 1 and takes
    // operands[1], "check OLD.DAT" has needed 0 and takes operands[0]. When it is not named,
    // request.file keeps the value that Request starts with.
    if (operands.size() > needed) request.file = operands[needed];
    if (pushing) {
        request.database = operands[0];
        if (request.database.empty()) return Misuse(request.command, "an empty DATABASE");
        // An empty name is not the same as no --branch: the optional is engaged, so it would not
        // count as the option left out, for which the help promises the host name.
        if (request.branch && request.branch->empty()) return Misuse(request.command, "an empty --branch");
    } else if (needed == 1) {
        request.destination = operands[0];
        if (request.destination.empty()) return Misuse(request.command, "an empty file name");
    }
    // Catches a FILE given as an empty word, such as an unset variable in quotes in a script.
    if (request.file.empty()) return Misuse(request.command, "an empty file name");
    return request;
}

}  // namespace

// Handles the words that stand in place of a command, then maps the command word to its Command.
// Callers get either a Request whose kind tells help, version or a command to run, or the text of
// the mistake.
std::variant<Request, UsageError> ReadCommandLine(int argc, const char* const* argv)
{
    Request request;
    if (argc < 2) return UsageError{"no command given (talvorin-log --help lists them)"};
    const std::string_view first = argv[1];
    if (first == "-h" || first == "--help" || first == "--version") {
        // These stand alone, so "--help push" is refused; help on one command is asked for as
        // "push --help".
        if (argc > 2) return UsageError{std::string(first) + " takes nothing after it"};
        request.kind = first == "--version" ? Request::Kind::Version : Request::Kind::Help;
        return request;
    }
    if (first == "export") {
        request.command = Command::Export;
    } else if (first == "check") {
        request.command = Command::Check;
    } else if (first == "backup") {
        request.command = Command::Backup;
    } else if (first == "push") {
        request.command = Command::Push;
    } else if (first == "setup") {
        request.command = Command::Setup;
    } else {
        return UsageError{"unknown command \"" + std::string(first) +
                          "\": export, check, backup, push or setup (talvorin-log --help tells more)"};
    }
    // The command must be set by now, since ReadCommandWords decides from it which options exist
    // and how many operands are needed.
    return ReadCommandWords(request, argc, argv);
}

std::string UsageText()
{
    // The std::string has to come first: the usage constants are plain pointers, which + cannot
    // join to each other. The seven blanks after the line ends match the width of "Usage: ", so
    // the commands line up.
    return std::string("Usage: ") + kExportUsage + "\n       " + kCheckUsage + "\n       " + kBackupUsage +
           "\n       " + kPushUsage + "\n       " + kSetupUsage +
           "\n"
           "       talvorin-log COMMAND -h | --help\n"
           "       talvorin-log -h | --help | --version\n"
           "Gets the records out of the counter's intake log FILE (TALVORIN.DAT in the\n"
           "current folder when none is named), checks it and backs it up, also while\n"
           "counters are appending to it.\n"
           "\n"
           "  export  the records on standard output, as CSV (--format csv, the default)\n"
           "          or JSON Lines (--format jsonl) in UTF-8, or as a spreadsheet workbook\n"
           "          (--format xlsx); --from DATE and --to DATE keep the records of those\n"
           "          days (month-day-year, 12-15-92); --skip-bad leaves out lines that\n"
           "          are not whole records\n"
           "  check   whether every line is a whole record, where the text ends and what\n"
           "          lies after it\n"
           "  backup  a consistent copy at DEST, checked before it is put in place\n"
           "  push    the records not sent yet into the PostgreSQL database DATABASE,\n"
           "          each exactly once\n"
           "  setup   the chain's tables in DATABASE, made or brought up to date by the\n"
           "          chain's admin; a shop registered, a branch renamed\n"
           "\n"
           "Exit status: 0 done (check: the log is clean), 1 failed (check: it is not),\n"
           "2 wrong usage.\n";
}

// These texts repeat by hand what ReadCommandWords and ReadSetupOperands accept, so a changed
// option, default or operand order has to be changed in both places. The switch has no default
// case, which lets compilers that check enum switches point out a command without a text.
std::string CommandHelpText(Command command)
{
    switch (command) {
    case Command::Export:
        return std::string("Usage: ") + kExportUsage +
               "\n"
               "Writes the records of the intake log FILE (default TALVORIN.DAT) to standard\n"
               "output, every character of an answer as the screen shows it (tab, LF, CR and\n"
               "FF inside an answer too: each record stays one line).\n"
               "\n"
               "  --format csv    CSV: the header line date,customer,item,amount, CR LF line\n"
               "                  ends, double quotes around a field only when it holds a\n"
               "                  comma or a double quote (doubled inside); the default\n"
               "  --format jsonl  JSON Lines: {\"date\":...,\"customer\":...,\"item\":...,\"amount\":...}\n"
               "                  one record a line\n"
               "  --format xlsx   a workbook that opens in a spreadsheet: one sheet, a header\n"
               "                  row, each answer a text cell as typed (never a number or a\n"
               "                  formula), and a fifth column, sort date, with the date as a\n"
               "                  spreadsheet date where it reads as one; standard output\n"
               "                  must be a file or a pipe; a bad line or a failure writes\n"
               "                  no workbook at all\n"
               "  --from DATE     only the records dated DATE or later\n"
               "  --to DATE       only the records dated DATE or earlier\n"
               "  --skip-bad      report each line that is not a whole record on standard\n"
               "                  error and go on without it; without --skip-bad such a line\n"
               "                  stops the export with exit status 1\n"
               "\n"
               "DATE is month-day-year as the entry form takes it: 12-15-92 or 12-15-1992,\n"
               "also with / or . between the parts. Two-digit years 70 to 99 are 1970 to\n"
               "1999, 00 to 69 are 2000 to 2069. With --from or --to, records whose date is\n"
               "not such a date are left out and counted on standard error.\n";
    case Command::Check:
        return std::string("Usage: ") + kCheckUsage +
               "\n"
               "Reads the whole intake log FILE (default TALVORIN.DAT) and reports, on standard\n"
               "output, each line that is not a whole record (with its line number and byte\n"
               "offset), bytes after the end-of-text mark that are not part of the text, and a\n"
               "summary line: records, bad lines, bytes after the mark.\n"
               "Exit status 0 when the log is clean, 1 when it is not or cannot be read.\n";
    case Command::Backup:
        return std::string("Usage: ") + kBackupUsage +
               "\n"
               "Copies the intake log FILE (default TALVORIN.DAT) to DEST, also while counters\n"
               "are appending: where the log ends is taken under the lock that an append\n"
               "holds, so the copy ends after a whole record. The copy is written beside DEST\n"
               "under a temporary name, flushed to the disk, read back and compared with the\n"
               "log, and only then renamed to DEST. When DEST is a folder the copy takes\n"
               "FILE's name in it. A DEST that is not there must be plainly a new file's\n"
               "name, with a suffix (COPY.DAT) and in a folder that is there; anything else,\n"
               "such as /media/stick with no stick mounted, is refused. So is a folder that\n"
               "/etc/fstab names for a medium, or one under /media or /mnt, while nothing is\n"
               "mounted there: the copy would go to the disk beneath.\n"
               "Exit status 0 when the copy is in place, 1 when it is not, or when the log it\n"
               "copied holds lines that are not whole records (talvorin-log check lists them).\n";
    case Command::Push:
        return std::string("Usage: ") + kPushUsage +
               "\n"
               "Sends the records of the intake log FILE (default TALVORIN.DAT) that have not\n"
               "been sent yet into the PostgreSQL database DATABASE, each exactly once: the\n"
               "records and the mark of how far the log is sent are committed together. The\n"
               "chain's admin makes the tables first (talvorin-log setup).\n"
               "\n"
               "  --branch NAME  the branch the records come from (default: the host name)\n"
               "  --skip-bad     report each line that is not a whole record on standard\n"
               "                 error and go on without it; without --skip-bad such a line\n"
               "                 stops the push there with exit status 1, the records before\n"
               "                 it sent\n"
               "\n"
               "DATABASE is a libpq connection string or URI: host=central dbname=intake,\n"
               "postgresql://central.example/intake, service=central. It must not hold a\n"
               "password: libpq takes it from ~/.pgpass or the service file.\n"
               "A log is known by its file and its first record: a log renamed away and a new\n"
               "one begun are two logs; a log whose part already sent has changed is refused,\n"
               "and so is a file pushed under another branch, or a copy of records already\n"
               "sent. The records go in batches of 50,000, each committed with its mark.\n"
               "A FILE that is not a regular file is refused. Off this machine the server\n"
               "must be verified: sslmode=verify-full (or verify-ca) with sslrootcert.\n"
               "Exit status 0 when the push is done, 1 when it failed or a line that is not a\n"
               "whole record stopped it, 2 for wrong usage.\n";
    case Command::Setup:
        return std::string("Usage: ") + kSetupUsage +
               "\n"
               "Run by the chain's admin, whose role then owns the tables.\n"
               "  setup DATABASE   makes the tables branch, intake_log and intake_record,\n"
               "                   the group role counters and the guards that let each\n"
               "                   shop's role push only its own branch; tables made by an\n"
               "                   older push are brought up to date, their rows kept. It\n"
               "                   may run again at any time.\n"
               "  --branch NAME --role ROLE\n"
               "                   registers a shop: ROLE (made as a login role when it is\n"
               "                   not there) pushes the branch NAME and nothing else\n"
               "  --rename OLD NEW the branch OLD is called NEW from now on: its role, its\n"
               "                   logs and their marks go with it\n"
               "A branch name is 1 to 64 characters, without blanks at either end, in\n"
               "Unicode NFC, without control characters.\n"
               "Exit status 0 when done, 1 when it failed, 2 for wrong usage.\n";
    }
    // Reached only for a value that is none of the five commands; an empty text then comes back.
    return {};
}

}  // namespace talvorin
