// A private CUPS scheduler for tests: its own configuration, spool and logs in
// a temporary folder, reached only through a local socket (no network), with a
// queue whose device is a file, so that a test can read exactly what was
// printed. Each kind is started once per test program, on first use, and
// stopped when the program ends.
//
// A test that forks must end its child with _exit, or the child's exit would
// stop the scheduler of the parent.
#pragma once

#include <string>
#include <vector>

namespace talvorin::testing {

struct CupsScheduler {
    std::string folder;       // configuration, spool and logs
    std::string socket;       // the scheduler's socket: the value for CUPS_SERVER
    std::string queue;        // the one queue
    std::string device_file;  // where the queue's jobs land; each job overwrites it
    bool queue_is_default = false;

    // The settings that make lp, lpstat and lpadmin talk to this scheduler and
    // read no machine-wide or personal CUPS settings: CUPS_SERVER,
    // CUPS_SERVERROOT and HOME, as "NAME=value".
    std::vector<std::string> ClientSettings() const;
};

// The scheduler whose queue is the default destination. Throws
// std::runtime_error with the reason when cupsd cannot be started.
const CupsScheduler& CupsWithDefaultQueue();

// A second scheduler with a queue but no default destination.
const CupsScheduler& CupsWithoutDefaultQueue();

// Empties the device file (before a job whose printout is to be read).
void ClearPrintout(const CupsScheduler& scheduler);

// Waits until the scheduler has no job left to do and returns the bytes of the
// device file. Throws std::runtime_error when jobs are still pending after 10 s.
std::string WaitForPrintout(const CupsScheduler& scheduler);

// This process's environment with `settings` ("NAME=value") put in and the
// variables named in `removed` taken out first; a later setting of a name
// replaces an earlier one. For starting a client.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& settings,
                                         const std::vector<std::string>& removed = {});

}  // namespace talvorin::testing
