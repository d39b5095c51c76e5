// What the benchmarks of talvorin-log share: records like a counter's, and a
// command run to its end with its time and peak memory.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "log/intake_log.h"

namespace talvorin {

// Records as a counter takes them: dates of several years, one name in five
// with an accent, one answer in ten typed in quotes with a comma in it, one
// item in twenty with an inch mark, one amount in ten with a pound sign.
inline std::string MakeBenchRecord(std::mt19937& random)
{
    static const std::vector<std::string> names = {
        "Customer One", "John Smith", "Mary Johnson", "Robert Brown", "Linda Davis", "Michael Miller",
        "Barbara Wilson", "James Moore", "Susan Taylor", "David Anderson", "Karen Thomas", "Paul Jackson",
        "Nancy White", "Mark Harris", "Lisa Martin", "Steven Thompson", "Betty Garcia", "Kevin Martinez"};
    static const std::vector<std::string> accented = {"Ren\x82 Dupont", "J\x81rgen M\x81ller", "Jos\x82 Pe\xa4" "a",
                                                      "Fran\x87ois L\x82vesque", "Ang\x82lica Ni\xa4o"};
    static const std::vector<std::string> items = {"Gold ring", "Silver necklace", "Acoustic guitar", "Watch",
                                                   "Drill set", "Camera and lens", "Diamond earrings", "Laptop",
                                                   "Electric guitar", "Chain saw"};
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    char date[16];
    std::snprintf(date, sizeof date, "%02u-%02u-%02u", 1 + static_cast<unsigned>(random() % 12),
                  1 + static_cast<unsigned>(random() % 28), 20 + static_cast<unsigned>(random() % 7));
    std::string customer = random() % 5 == 0 ? pick(accented) : pick(names);
    if (random() % 10 == 0) customer = customer.substr(customer.find(' ') + 1) + ", " + customer.substr(0, customer.find(' '));
    std::string item = pick(items);
    if (random() % 20 == 0) item = std::to_string(19 + random() % 40) + "\" TV";
    if (random() % 10 == 0) item += ", with case";
    std::string amount = std::to_string(5 + random() % 2000);
    if (random() % 10 == 0) amount = "\x9c" + amount;
    return talvorin::FormatIntakeRecord({date, customer, item, amount});
}

struct ProcessCost {
    bool ok = false;
    double seconds = 0;
    long peak_kib = 0;
};

// Runs `argv` with standard output to /dev/null and waits for it.
inline ProcessCost RunToNull(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0) _exit(126);
        execvp(args[0], args.data());
        _exit(127);
    }
    ProcessCost cost;
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return cost;
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.peak_kib = usage.ru_maxrss;
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return cost;
}

}  // namespace talvorin
