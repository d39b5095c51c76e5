// The rules of a branch name, as the database's branch table holds them:
// 1 to 64 characters of UTF-8, no blank at either end, no control character
// (C0, DEL or C1), and in Unicode NFC, which the database itself checks.
#pragma once

#include <string>
#include <string_view>

namespace talvorin {

// Whether `name` keeps the rules that need no database; else why not.
bool CheckBranchName(std::string_view name, std::string& problem);

}  // namespace talvorin
