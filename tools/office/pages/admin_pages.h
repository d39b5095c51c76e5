// The pages around the records: the branches and their freshness, the audit
// (owners), and signing in.
#pragma once

#include <string>
#include <vector>

#include "access/audit_log.h"
#include "pages/page_frame.h"
#include "search/record_source.h"

namespace talvorin {

std::string BranchesPageHtml(const Viewer& viewer, const std::vector<BranchState>& branches);

std::string AuditPageHtml(const Viewer& viewer, const std::vector<AuditEntry>& entries);

// The sign-in form; `problem` shown above it when not empty. `with_accounts`
// false: the office takes only the one-time address printed at its start.
std::string LoginPageHtml(bool with_accounts, const std::string& problem);

}  // namespace talvorin
