// Reading talvorin-office's command line.
#include "command_line.h"

#include "search/iso_date.h"

namespace talvorin {

namespace {

// The value of an option that takes one: the next word.
bool TakeValue(int argc, char** argv, int& i, const std::string& option, std::string& value, std::string& problem)
{
    // `i` stands on the option itself, so its value is at i + 1. A value that starts with "-" is
    // taken as it is: in "--role --until" the role's value would be "--until".
    if (i + 1 >= argc) {
        problem = option + " needs a value";
        return false;
    }
    // Leaves `i` on the value, so the caller's own ++i goes on to the next word.
    value = argv[++i];
    return true;
}

// `i` is the index of the action word, 2 for "talvorin-office user add NAME". The words after the
// action may come in any order, so the rules that join several of them wait until the loop is
// done.
bool ReadUserCommand(int argc, char** argv, int i, UserOptions& user, std::string& problem)
{
    if (i >= argc) {
        problem = "user needs add, remove or list";
        return false;
    }
    const std::string action = argv[i++];
    if (action == "add") user.action = UserOptions::Action::Add;
    else if (action == "remove") user.action = UserOptions::Action::Remove;
    else if (action == "list") user.action = UserOptions::Action::List;
    else {
        problem = "user " + action + ": not add, remove or list";
        return false;
    }
    for (; i < argc; ++i) {
        const std::string word = argv[i];
        std::string value;
        if (word == "--role") {
            if (!TakeValue(argc, argv, i, word, value, problem)) return false;
            user.role = ReadRole(value);
            if (!user.role) {
                problem = "--role must be owner, manager or police";
                return false;
            }
        } else if (word == "--until") {
            if (!TakeValue(argc, argv, i, word, value, problem)) return false;
            user.until = ReadIsoDate(value);
            if (!user.until) {
                problem = "--until must be a date, YYYY-MM-DD";
                return false;
            }
        } else if (word == "--users") {
            if (!TakeValue(argc, argv, i, word, user.users, problem)) return false;
        } else if (!word.empty() && word[0] == '-') {
            problem = "user: unknown option " + word;
            return false;
        } else if (user.name.empty() && user.action != UserOptions::Action::List) {
            // A word with a leading "-" was turned away by the branch before, so a name that
            // starts with a dash does not get this far.
            user.name = word;
        } else {
            problem = "user: one name only";
            return false;
        }
    }
    // A list needs neither name nor role. A removal goes on to the name check but skips the rules
    // for add.
    if (user.action == UserOptions::Action::List) return true;
    if (!IsAccountName(user.name)) {
        problem = user.name.empty() ? "user " + action + " needs a name"
                                    : "a name is 1 to 64 letters, digits, dots, dashes and underscores";
        return false;
    }
    if (user.action == UserOptions::Action::Add) {
        if (!user.role) {
            problem = "user add needs --role owner|manager|police";
            return false;
        }
        // A police account must have a last day and another role must not: "--role police" alone
        // fails here, and "--role owner --until 2030-01-31" fails in the next test.
        if (*user.role == Role::Police && !user.until) {
            problem = "a police account needs --until YYYY-MM-DD, the last day it may sign in";
            return false;
        }
        if (*user.role != Role::Police && user.until) {
            problem = "--until is for police accounts";
            return false;
        }
    }
    return true;
}

}  // namespace

// Starts `command` from its defaults. On false it may be partly filled, so only `problem` is of
// use then. "user" is the account command only as the first word.
bool ReadOfficeCommand(int argc, char** argv, OfficeCommand& command, std::string& problem)
{
    command = OfficeCommand();
    if (argc >= 2 && std::string(argv[1]) == "user") {
        command.kind = OfficeCommand::Kind::User;
        return ReadUserCommand(argc, argv, 2, command.user, problem);
    }
    ServeOptions& serve = command.serve;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        std::string* value = nullptr;
        // Returns at once, so the words after it are not checked, while a mistake before it is
        // still reported.
        if (word == "--help" || word == "-h") {
            command.kind = OfficeCommand::Kind::Help;
            return true;
        }
        if (word == "--version") {
            command.kind = OfficeCommand::Kind::Version;
            return true;
        }
        // Holds one --log value until it has passed the checks; it is declared before the chain
        // because `value` may point to it.
        std::string log;
        if (word == "--listen") value = &serve.listen;
        else if (word == "--log") value = &log;
        else if (word == "--branch") value = &serve.branch;
        else if (word == "--database") value = &serve.database;
        else if (word == "--users") value = &serve.users;
        else if (word == "--audit") value = &serve.audit;
        else if (word == "--tls-cert") value = &serve.tls_cert;
        else if (word == "--tls-key") value = &serve.tls_key;
        else {
            problem = "unknown option " + word + " (--help lists them)";
            return false;
        }
        // `value` is set here, since the branch that leaves it null has returned. An option given
        // twice keeps its last value, except --log, which adds a file each time.
        if (!TakeValue(argc, argv, i, word, *value, problem)) return false;
        // An empty word, as in --database "", is refused because the checks after the loop read an
        // empty string as "not given".
        if (value->empty()) {
            problem = word + " needs a value";
            return false;
        }
        if (word == "--log") serve.logs.push_back(log);
    }
    if (serve.tls_cert.empty() != serve.tls_key.empty()) {
        problem = "--tls-cert and --tls-key go together";
        return false;
    }
    if (!serve.database.empty() && !serve.logs.empty()) {
        problem = "--database and --log are two sources: give one";
        return false;
    }
    // Must follow the test for two sources: filled in earlier, the default log would make
    // --database alone fail it.
    if (serve.database.empty() && serve.logs.empty()) serve.logs.push_back(kDefaultLog);
    return true;
}

std::string OfficeUsageText()
{
    // Written by hand, so an option added to either reader needs its place here too.
    return "Usage: talvorin-office [--listen ADDR:PORT] [--log FILE]... [--branch NAME] [--database CONNINFO]\n"
           "                       [--users FILE] [--audit FILE] [--tls-cert FILE --tls-key FILE]\n"
           "       talvorin-office user add NAME --role owner|manager|police [--until YYYY-MM-DD] [--users FILE]\n"
           "       talvorin-office user remove NAME [--users FILE]\n"
           "       talvorin-office user list [--users FILE]\n"
           "A read-only web server that finds intakes in the shop's logs (default TALVORIN.DAT)\n"
           "or in the chain's database. See talvorin-office(1).\n";
}

}  // namespace talvorin
