// The real talvorin-office run by a test: started with its arguments in a
// folder, its first line (the address to open) waited for, ended by a signal
// with its exit status; and a plain HTTP client over a socket to ask it.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "testbed/temp_dir.h"

namespace talvorin::testing {

inline const std::string kOfficeBinary = std::string(TALVORIN_BUILD_DIR) + "/talvorin-office";

class OfficeProcess {
public:
    OfficeProcess() = default;
    ~OfficeProcess();
    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;

    // Starts it in `folder` with `args` and `environment` added to this
    // process's own; waits for its first line or its end. True when it runs
    // and has printed its address.
    bool Start(const std::string& folder, const std::vector<std::string>& args,
               const std::vector<std::string>& environment = {});

    // Sends `signal` and waits for the end; the exit status (-1: ended by a signal).
    int Stop(int signal);
    // Waits for an end that comes by itself (a refusal to start); its exit status.
    int WaitForExit();

    const std::string& address() const { return address_; }  // the first line
    int port() const { return port_; }
    // The one-time token of the address, empty when it has none.
    std::string Token() const;
    std::string Output() const;
    std::string Errors() const;
    pid_t pid() const { return pid_; }

private:
    TempDir scratch_;
    pid_t pid_ = -1;
    int status_ = -1;
    std::string address_;
    int port_ = 0;
};

struct HttpReply {
    int status = 0;  // 0: no answer
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;                                 // chunks joined
    std::string Header(const std::string& name) const;
};

// One request on a connection of its own to 127.0.0.1:`port`, with
// `headers` ("Name: value") added to its own.
HttpReply Ask(int port, const std::string& method, const std::string& target, const std::string& cookie = "",
              const std::string& body = "", const std::vector<std::string>& headers = {});

// "office_session=ID" from a reply's Set-Cookie, for the next requests.
std::string SessionCookieOf(const HttpReply& reply);

// Signs in with the one-time token; the cookie of the session.
std::string SignInWithToken(const OfficeProcess& office);

}  // namespace talvorin::testing
