// The shop's own logs as the source of the back office: read whole at the
// start, then on each request only the tail appended since, under the
// append's lock; searched in memory.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "search/record_source.h"
#include "sources/log_index.h"

namespace talvorin {

class LogSource : public RecordSource {
public:
    // The logs at `paths`, all of the branch `branch`; numbered from 1 in this order.
    LogSource(std::vector<std::string> paths, std::string branch);
    ~LogSource() override;

    // The first reading; false with `error` ("FILE: why") when a log cannot be read.
    bool Load(std::string& error);

    bool Refresh(std::string& error) override;
    bool Search(const SearchRequest& request, SearchResult& result, std::string& error) override;
    bool FindCustomer(const CustomerRequest& request, CustomerResult& result, std::string& error) override;
    bool ReadRecord(const RecordRef& ref, size_t around, RecordPage& page, bool& found, std::string& error) override;
    bool ListBranches(std::vector<BranchState>& branches, std::string& error) override;

    size_t records() const;
    size_t MemoryBytes() const;

private:
    struct Log {
        std::string path;
        int fd = -1;          // kept open to read records back
        uint64_t device = 0, inode = 0;
        int64_t read_to = 0;  // the text is indexed up to here
        uint64_t lines = 0;   // lines before read_to
        int64_t changed_ns = 0;
    };

    bool RefreshLog(uint32_t number, std::string& error);
    bool ReadRow(uint32_t index, ResultRow& row, std::string& error) const;
    // Walks order() positions [begin, end) for the rows after `start` and the count.
    bool Collect(const SearchRequest& request, std::pair<size_t, size_t> window, size_t start, SearchResult& result,
                 std::string& error) const;

    std::string branch_;
    std::vector<Log> logs_;
    LogIndex index_;
    mutable std::shared_mutex index_mutex_;  // shared for requests, exclusive while records come in
    std::mutex refresh_mutex_;               // one refresh at a time
};

}  // namespace talvorin
