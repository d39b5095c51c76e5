// The commands of talvorin-log; each gives the process's exit status.
#pragma once

#include "command_line.h"

namespace talvorin {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;  // also: check found the log not clean
constexpr int kExitUsage = 2;

int RunExport(const Request& request);          // CSV and JSON Lines
int RunWorkbookExport(const Request& request);  // xlsx, in talvorin-log-workbook
int RunCheck(const Request& request);
int RunBackup(const Request& request);
int RunPush(const Request& request);            // in talvorin-log-push
int RunSetup(const Request& request);           // in talvorin-log-push

}  // namespace talvorin
