// The pages that show records: the start page with the newest, the results of
// a search, a day's intakes laid out to print, one customer, one record.
#pragma once

#include <string>
#include <vector>

#include "pages/page_frame.h"
#include "pages/page_params.h"
#include "search/record_source.h"

namespace talvorin {

std::string HomePageHtml(const Viewer& viewer, const std::vector<BranchState>& branches, const SearchResult& newest);

std::string SearchPageHtml(const Viewer& viewer, const SearchParams& params, const std::vector<BranchState>& branches,
                           const SearchResult& result);

// `more`: the day holds more records than the page shows.
std::string DayPageHtml(const Viewer& viewer, const FormDate& day, const std::string& branch,
                        const std::vector<BranchState>& branches, const std::vector<ResultRow>& rows, bool more);

std::string CustomerPageHtml(const Viewer& viewer, const std::string& name, const std::vector<BranchState>& branches,
                             const CustomerResult& result);

std::string RecordPageHtml(const Viewer& viewer, const RecordPage& page);

// "1 record", "12 records", "more than 1,000 records".
std::string CountText(uint64_t count, bool more);

}  // namespace talvorin
