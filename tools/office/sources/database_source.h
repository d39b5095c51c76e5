// The chain's database as the source of the back office: every request
// answered by a few statements over intake_record and intake_log through the
// office's indexes (office_schema.h), in sessions that cannot write.
#pragma once

#include <atomic>
#include <string>

#include "search/record_source.h"
#include "sources/database_sessions.h"
#include "sources/search_sql.h"

namespace talvorin {

class DatabaseSource : public RecordSource {
public:
    // Shares `sessions` with the audit.
    explicit DatabaseSource(DatabaseSessions& sessions) : sessions_(sessions) {}

    bool Refresh(std::string& error) override;
    bool Search(const SearchRequest& request, SearchResult& result, std::string& error) override;
    bool FindCustomer(const CustomerRequest& request, CustomerResult& result, std::string& error) override;
    bool ReadRecord(const RecordRef& ref, size_t around, RecordPage& page, bool& found, std::string& error) override;
    bool ListBranches(std::vector<BranchState>& branches, std::string& error) override;

    // The farthest a count walks the records in order before the indexes count instead.
    static constexpr int64_t kWalkForCountMost = 50000;

private:
    // What the database's locale makes of pg_trgm's words, asked once.
    bool Traits(DatabaseSessions::Lease& session, SearchTraits& traits, std::string& error);

    DatabaseSessions& sessions_;
    std::atomic<int> ascii_trigram_words_{-1};  // -1: not asked yet
};

}  // namespace talvorin
