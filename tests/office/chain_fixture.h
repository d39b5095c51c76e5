// The chain's side of the back office's tests: logs pushed by the real
// talvorin-log push into a database of the private PostgreSQL server, the
// office's schema made over them as the chain's admin makes it, and a login
// of the office's role.
#pragma once

#include <string>

#include "../logtool/push_fixture.h"

namespace talvorin::testing {

class ChainTest : public PushTest {
protected:
    // The office's statements, as the admin runs them.
    void MakeOfficeSchema();

    // A login role in the office's group (made once per server); its connection string.
    std::string OfficeLogin();

    // `records` as the log `name` in `folder`, pushed as the branch `branch`
    // with the push's `options` besides.
    void PushRecords(const std::string& folder, const std::string& name, const std::string& records,
                     const std::string& branch, const std::vector<std::string>& options = {});
};

}  // namespace talvorin::testing
