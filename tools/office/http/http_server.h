// The office's HTTP server over libmicrohttpd: a pool of threads on epoll,
// limits on connections (in all and from one address), per-connection memory
// and idle time, TLS where a certificate is given; each request handed whole
// to one handler, and an end that lets the requests under way finish.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "http/http_message.h"
#include "platform/socket_address.h"

struct MHD_Daemon;

namespace talvorin {

struct ServerLimits {
    unsigned threads = 4;
    unsigned connections = 512;       // at once, in all
    unsigned per_address = 64;        // at once, from one client address
    unsigned idle_seconds = 30;       // a connection quiet this long is closed
    size_t connection_memory = 64 * 1024;  // the request line and headers must fit
    size_t largest_body = 4096;       // a POST's form
};

class HttpServer {
public:
    // `headers` go on every answer the handler gives.
    HttpServer(HttpHandler handler, std::vector<std::pair<std::string, std::string>> headers, ServerLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on `address` (port 0: any free one); with TLS when the
    // certificate and key (PEM) are given. False with error() set.
    bool Start(const SocketAddress& address, const std::string& tls_cert_pem = "", const std::string& tls_key_pem = "");
    uint16_t port() const { return port_; }

    // Takes no new connections, waits up to `patience_ms` for the requests
    // under way to finish, then closes every connection.
    void Stop(int64_t patience_ms = 30'000);

    const std::string& error() const { return error_; }

    // Implementation details the library's callbacks reach.
    struct Exchange;
    HttpHandler handler_;
    std::vector<std::pair<std::string, std::string>> headers_;
    ServerLimits limits_;
    std::atomic<int> under_way_{0};
    std::mutex log_mutex_;
    std::string last_log_;
    bool tls_ = false;

private:
    MHD_Daemon* daemon_ = nullptr;
    uint16_t port_ = 0;
    std::string error_;
    std::string cert_, key_;  // the library keeps pointers to them
};

}  // namespace talvorin
