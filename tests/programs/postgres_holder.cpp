// Starts the tests' private PostgreSQL server and holds it until it is ended,
// for the tests of what is left behind when a test program is killed:
//   tprog_postgres_holder
// Prints "FOLDER SERVER_PID WATCHDOG_PID", then waits for its standard input
// to close.
#include <cstdio>
#include <exception>

#include "testbed/postgres_server.h"

int main()
{
    try {
        const talvorin::testing::PostgresServer& server = talvorin::testing::PrivatePostgres();
        std::printf("%s %d %d\n", server.folder.c_str(), server.server_pid, server.watchdog_pid);
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    while (std::getchar() != EOF) {
    }
    return 0;
}
