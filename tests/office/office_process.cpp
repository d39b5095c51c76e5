// Running talvorin-office for a test, and asking it over HTTP.
#include "office_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "support/process_state.h"

// POSIX leaves it to the program to declare this. Start copies it into the child's environment.
extern char** environ;

namespace talvorin::testing {

namespace {

// Header names are lowered both when Ask stores them and when Header looks them up. The cast
// matters because tolower is undefined for a negative char.
std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A chunked body's chunks joined.
std::string Unchunk(const std::string& body)
{
    std::string out;
    size_t at = 0;
    while (at < body.size()) {
        // Each chunk is a size in hex, a line end, the data and another line end. For
        // "5\r\nhello\r\n0\r\n\r\n" the line end is at 1, five bytes are taken from 3, and the
        // next size is read at 1 + 2 + 5 + 2 = 10.
        const size_t line_end = body.find("\r\n", at);
        if (line_end == std::string::npos) break;
        // stoul stops at the first character that is not a hex digit, so an extension after the
        // size is ignored. A line that does not begin with a number makes it throw.
        const size_t size = std::stoul(body.substr(at, line_end - at), nullptr, 16);
        if (size == 0) break;
        out += body.substr(line_end + 2, size);
        at = line_end + 2 + size + 2;
    }
    return out;
}

}  // namespace

OfficeProcess::~OfficeProcess()
{
    // pid_ is positive only while there is a child not yet waited for. Killing and reaping it here
    // means that a test that stops early leaves no server and no zombie.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Returns true once the program has written its first line, which holds its address. It returns
// false if the fork fails, the program ends first or the wait runs out. In the last case the child
// still runs, and the destructor ends it.
bool OfficeProcess::Start(const std::string& folder, const std::vector<std::string>& args,
                          const std::vector<std::string>& environment)
{
    std::vector<std::string> argv = {kOfficeBinary};
    argv.insert(argv.end(), args.begin(), args.end());
    // This process's environment, with the variables of `environment` put in place of their namesakes.
    std::vector<std::string> env = environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The equals sign is kept in the name, so that PATH= does not also replace a variable
        // whose name merely starts with PATH.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& added : environment) replaced = replaced || added.rfind(name, 0) == 0;
        if (!replaced) env.push_back(entry);
    }
    // These arrays point into the strings of `argv` and `env`, which must not change or go away
    // before the execve. Both lists end with a null pointer, as execve requires.
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = scratch_.File("out"), err = scratch_.File("err");
    // All strings and arrays are made before the fork. The child then makes only system calls,
    // which is sound even if another thread held the allocator's lock at that moment.
    pid_ = fork();
    if (pid_ == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit and not exit, so that the child does not run this process's exit handlers or write
        // out its buffers a second time.
        if (in < 0 || o < 0 || e < 0 || chdir(folder.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        execve(argp[0], argp.data(), envp.data());
        // Reached only if execve failed. The parent sees 127 as the exit status.
        _exit(127);
    }
    if (pid_ < 0) return false;
    bool ended = false;
    const bool came = WaitUntil([&] {
        if (Output().find('\n') != std::string::npos) return true;
        int status = 0;
        // A program that ends early is noticed at once instead of after the full wait. It is
        // reaped here, so pid_ is cleared, and neither Stop nor the destructor can signal a
        // process that got the same number later.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid_ = -1;
            ended = true;
        }
        return ended;
    });
    // The wait also returns true when the program ended, so `came` alone does not mean that it
    // started.
    if (!came || ended) return false;
    address_ = Output().substr(0, Output().find('\n'));
    // The port follows the last colon of the line, and atoi stops at the first character after the
    // digits: from ":8123/" it reads 8123.
    const size_t colon = address_.rfind(':');
    port_ = std::atoi(address_.c_str() + colon + 1);
    return true;
}

// May be called again after the program has ended: no signal is sent and the remembered status is
// returned.
int OfficeProcess::Stop(int signal)
{
    if (pid_ <= 0) return status_;
    kill(pid_, signal);
    return WaitForExit();
}

// Gives the exit status, or -1 if a signal ended the program. A SIGTERM that the program handles
// by exiting normally therefore shows as its own status.
int OfficeProcess::WaitForExit()
{
    if (pid_ <= 0) return status_;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}

std::string OfficeProcess::Token() const
{
    // The token is taken to run to the end of the address line. An address without one gives an
    // empty string.
    const size_t at = address_.find("token=");
    return at == std::string::npos ? "" : address_.substr(at + 6);
}

// Reads the file anew on each call, so it shows what was written up to now, and still works after
// the program has ended.
std::string OfficeProcess::Output() const { return ReadFile(scratch_.File("out")); }
std::string OfficeProcess::Errors() const { return ReadFile(scratch_.File("err")); }

std::string HttpReply::Header(const std::string& name) const
{
    // A missing header and an empty one both give an empty string.
    const auto found = headers.find(Lower(name));
    return found == headers.end() ? "" : found->second;
}

// If the connection fails or no complete HTTP/1.1 head arrives, the reply is returned with its
// default values. Callers should check the status before the body.
HttpReply Ask(int port, const std::string& method, const std::string& target, const std::string& cookie,
              const std::string& body, const std::vector<std::string>& headers)
{
    HttpReply reply;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return reply;
    }
    // Asking the server to close the connection is what ends the reading loop below; it does not
    // look at Content-Length.
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n";
    if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
    for (const std::string& header : headers) request += header + "\r\n";
    // A POST with no body still states a length of 0, so that the server does not have to guess
    // whether one follows.
    if (!body.empty() || method == "POST")
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    for (size_t sent = 0; sent < request.size();) {
        // send may take only part of the request, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the server into an error here, where SIGPIPE would end the whole test program.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string raw;
    char buffer[65536];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        raw.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    const size_t head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos || raw.rfind("HTTP/1.1 ", 0) != 0) return reply;
    // 9 is the length of "HTTP/1.1 ", so atoi starts at the status code and stops at the space
    // after it.
    reply.status = std::atoi(raw.c_str() + 9);
    size_t at = raw.find("\r\n") + 2;
    // The last header's line end is the start of the blank line's marker, at head_end, so that
    // header is still read and the loop then stops.
    while (at < head_end) {
        const size_t end = raw.find("\r\n", at);
        const std::string line = raw.substr(at, end - at);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            reply.headers.emplace(Lower(line.substr(0, colon)), value);
        }
        at = end + 2;
    }
    reply.body = raw.substr(head_end + 4);
    // Done last, because the headers must be read before it is known whether the body is chunked.
    if (Lower(reply.Header("Transfer-Encoding")) == "chunked") reply.body = Unchunk(reply.body);
    return reply;
}

std::string SessionCookieOf(const HttpReply& reply)
{
    const std::string set = reply.Header("Set-Cookie");
    // Keeps the name=value part and drops the attributes: "office_session=abc; Path=/" gives
    // "office_session=abc", which can go straight into Ask as its cookie. Without the header the
    // result is empty, and Ask then sends no cookie.
    return set.substr(0, set.find(';'));
}

// The office must have been started, since its port and token come from the address line. A
// sign-in answers with a redirect, 303, whose headers set the cookie; any other status is reported
// as a failure, but the test goes on.
std::string SignInWithToken(const OfficeProcess& office)
{
    const HttpReply reply = Ask(office.port(), "GET", "/login?token=" + office.Token());
    EXPECT_EQ(reply.status, 303) << reply.body;
    return SessionCookieOf(reply);
}

}  // namespace talvorin::testing
