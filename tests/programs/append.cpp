// Appends intake records to the log in the current folder as the entry form
// does, with the program's own signal handling, for tests that run counters as
// processes of their own (on a disk made slow or faulty below them):
//   tprog_append DATE CUSTOMER ITEM AMOUNT [DATE CUSTOMER ITEM AMOUNT ...]
// Prints "appended" for each record; an append that ends the run prints the
// message of its report instead and the program exits 1.
#include <cstdio>
#include <string>

#include "common/failure.h"
#include "flow/messages.h"
#include "log/intake_log.h"
#include "platform/signals.h"

int main(int argc, char** argv)
{
    using namespace talvorin;
    if (argc < 5 || (argc - 1) % 4 != 0) {
        std::fputs("usage: tprog_append DATE CUSTOMER ITEM AMOUNT [...]\n", stderr);
        return 2;
    }
    InstallSignalHandlers();
    for (int at = 1; at + 3 < argc; at += 4) {
        try {
            AppendIntakeRecord({argv[at], argv[at + 1], argv[at + 2], argv[at + 3]});
        } catch (const RunFailure& failure) {
            std::printf("%s\n", std::string(MessageText(failure.message)).c_str());
            return 1;
        }
        std::printf("appended\n");
        std::fflush(stdout);
    }
    return 0;
}
