// The connection of a push or a set-up to the chain's database: the text
// checked, the server verified where it is reached over the network, the
// encoding checked, and the session's own bounds on how long it may hang.
#pragma once

#include <string>

#include "central/database.h"

namespace talvorin {

// kExitDone when connected; else the exit status, the reason reported
// ("talvorin-log: COMMAND: ..." for wrong usage, else naming the database).
// `bounded`: the session gets its bounds (a push's; a set-up may take long).
int ConnectToChain(const std::string& text, const char* command, bool bounded, Database& database);

// Whether `name` may be a branch's (kExitDone); else kExitUsage, reported.
// The database checks the NFC form.
int CheckBranchNameWith(Database& database, const std::string& name, const char* command);

}  // namespace talvorin
