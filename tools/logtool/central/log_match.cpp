// Telling a log that goes on from a new one and from a changed one.
#include "central/log_match.h"

namespace talvorin {

namespace {

// The first of `known` for which `same` holds, or null.
template <typename Same>
const SentLog* FirstWhere(const std::vector<SentLog>& known, const Same& same)
{
    for (const SentLog& log : known) {
        if (same(log)) return &log;
    }
    return nullptr;
}

// Whether a head that is not `log`'s own is `log`'s with its first record
// edited, removed, or with one inserted before it: two records in a row that
// were `log`'s.
bool BeginsAsChanged(const LogHead& head, const SentLog& log)
{
    const auto same = [](const std::optional<std::string>& a, const std::optional<std::string>& b) {
        return a && b && *a == *b;
    };
    const std::optional<std::string> first = log.first_record;
    return same(head.second_line, log.second_record) || same(head.first_line, log.second_record) ||
           same(head.second_line, first);
}

}  // namespace

MatchedLog MatchLog(const LogHead& head, const std::vector<SentLog>& known)
{
    // The same first record is the same log where the file is the same, or
    // the second record is too (or is not there to tell them apart yet).
    const auto same_file = [&](const SentLog& log) { return !head.file_key.empty() && log.file_key == head.file_key; };
    const SentLog* by_record = head.first_line ? FirstWhere(known, [&](const SentLog& log) {
        return log.first_record == *head.first_line &&
               (same_file(log) || !log.second_record || !head.second_line || *head.second_line == *log.second_record);
    }) : nullptr;
    if (by_record != nullptr && !same_file(*by_record) && by_record->second_record && !head.second_line)
        return {LogMatch::Waits, by_record};
    const SentLog* by_file = head.file_key.empty() ? nullptr : FirstWhere(known, [&](const SentLog& log) {
        return log.file_key == head.file_key;
    });
    if (by_file != nullptr && by_file != by_record) return {LogMatch::FileChanged, by_file};
    if (by_record != nullptr) return {LogMatch::Known, by_record};
    if (!head.first_line) return {LogMatch::New, nullptr};
    const SentLog* by_name = FirstWhere(known, [&](const SentLog& log) { return log.file_name == head.file_name; });
    if (by_name != nullptr && BeginsAsChanged(head, *by_name)) return {LogMatch::HeadChanged, by_name};
    return {LogMatch::New, nullptr};
}

}  // namespace talvorin
