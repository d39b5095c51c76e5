// The server's requests through libmicrohttpd.
#include "http/http_server.h"

#include <microhttpd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/clock.h"

namespace talvorin {

// One request from its first line to its end.
struct HttpServer::Exchange {
    // Filled in two steps: BeginExchange sets the target, client and tls; the first call of
    // HandleRequest sets the method and headers.
    HttpRequest request;
    bool started = false;  // the handler has been reached once
};

namespace {

// A streamed body: what the stream gave and has not gone out yet.
struct StreamState {
    BodyStream stream;
    std::string piece;
    size_t sent = 0;
    bool ended = false;
};

// libmicrohttpd calls this whenever it can take up to `most` bytes. With a piece of 100 bytes and
// `most` at 64, one call copies 64, the next 36, and the one after asks the stream for a new
// piece.
ssize_t ReadStream(void* cls, uint64_t, char* out, size_t most)
{
    auto* state = static_cast<StreamState*>(cls);
    // A loop and not an if, because a stream may answer More with an empty piece.
    while (state->sent == state->piece.size()) {
        if (state->ended) return MHD_CONTENT_READER_END_OF_STREAM;
        state->piece.clear();
        state->sent = 0;
        const StreamStep step = state->stream(state->piece);
        // Breaks the body off without its regular end, so that the client can tell a failed stream
        // from a whole one.
        if (step == StreamStep::Failed) return MHD_CONTENT_READER_END_WITH_ERROR;
        // The last piece may still hold bytes: they go out first, and the end is reported once
        // they are used up.
        if (step == StreamStep::End) state->ended = true;
    }
    const size_t count = std::min(most, state->piece.size() - state->sent);
    std::memcpy(out, state->piece.data() + state->sent, count);
    state->sent += count;
    return static_cast<ssize_t>(count);
}

// The library calls this when it releases the response, also when the client left before the end.
void FreeStream(void* cls) { delete static_cast<StreamState*>(cls); }

// Takes the target here because the library passes it raw and with its query, which the address
// given to HandleRequest no longer has. The returned pointer comes back as *con_cls in
// HandleRequest and EndExchange.
void* BeginExchange(void* cls, const char* uri, MHD_Connection* connection)
{
    auto* server = static_cast<HttpServer*>(cls);
    auto* exchange = new HttpServer::Exchange;
    exchange->request.target = uri != nullptr ? uri : "";
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    exchange->request.client = DescribeHost(info != nullptr ? info->client_addr : nullptr);
    exchange->request.tls = server->tls_;
    // Paired with the decrement in EndExchange; Stop waits for this count to reach 0.
    ++server->under_way_;
    return exchange;
}

void EndExchange(void* cls, MHD_Connection*, void** con_cls, MHD_RequestTerminationCode)
{
    auto* server = static_cast<HttpServer*>(cls);
    auto* exchange = static_cast<HttpServer::Exchange*>(*con_cls);
    if (exchange == nullptr) return;
    delete exchange;
    *con_cls = nullptr;
    --server->under_way_;
}

// Pool threads may log at the same time, hence the lock around the shared line. A message is cut
// at 511 characters, and its line end is removed so that it can serve as error text.
void KeepLog(void* cls, const char* format, va_list args)
{
    auto* server = static_cast<HttpServer*>(cls);
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    const std::lock_guard keeping(server->log_mutex_);
    server->last_log_ = line;
    while (!server->last_log_.empty() && (server->last_log_.back() == '\n' || server->last_log_.back() == '\r'))
        server->last_log_.pop_back();
}

MHD_Result Answer(HttpServer& server, MHD_Connection* connection, HttpResponse answer)
{
    MHD_Response* response = nullptr;
    if (answer.stream) {
        auto* state = new StreamState;
        state->stream = std::move(answer.stream);
        response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 64 * 1024, ReadStream, state, FreeStream);
        // With no response made, FreeStream will not be called, so the state is deleted here.
        if (response == nullptr) {
            delete state;
            return MHD_NO;
        }
    } else {
        // The library must copy the body, because `answer` is destroyed when this function returns
        // and the sending comes later.
        response = MHD_create_response_from_buffer(answer.body.size(), answer.body.data(), MHD_RESPMEM_MUST_COPY);
        if (response == nullptr) return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type", answer.content_type.c_str());
    for (const auto& [name, value] : server.headers_) MHD_add_response_header(response, name.c_str(), value.c_str());
    for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    // Gives up only this function's hold: a queued response lives until it has been sent. If
    // queueing failed, this frees it, and a stream's state with it.
    MHD_destroy_response(response);
    return queued;
}

MHD_Result HandleRequest(void* cls, MHD_Connection* connection, const char*, const char* method, const char*,
                         const char* upload_data, size_t* upload_data_size, void** con_cls)
{
    auto& server = *static_cast<HttpServer*>(cls);
    auto* exchange = static_cast<HttpServer::Exchange*>(*con_cls);
    if (exchange == nullptr) return MHD_NO;
    HttpRequest& request = exchange->request;
    // For a POST the library calls this function once with the headers, then for the parts of the
    // body, then with a size of 0, when the handler runs. Other methods are answered in the first
    // call.
    if (!exchange->started) {
        exchange->started = true;
        request.method = method;
        const char* cookie = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Cookie");
        if (cookie != nullptr) request.cookie = cookie;
        const auto header = [connection](const char* name) {
            const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
            return std::string(value != nullptr ? value : "");
        };
        request.host = header("Host");
        request.origin = header("Origin");
        request.fetch_site = header("Sec-Fetch-Site");
        // A body comes in the calls after this one; none is read for another method.
        if (request.method == "POST") return MHD_YES;
    }
    if (*upload_data_size != 0) {
        // Past the limit a part is dropped but reading goes on, so the handler can still answer
        // with a refusal. With a limit of 4096 and 4000 bytes held, 96 more fit and 97 set the
        // flag, which then stays set.
        if (request.body.size() + *upload_data_size > server.limits_.largest_body)
            request.body_too_large = true;
        else
            request.body.append(upload_data, *upload_data_size);
        *upload_data_size = 0;
        // The size set to 0 tells the library that the whole part was taken; otherwise it would
        // offer the rest again.
        return MHD_YES;
    }
    // Runs on a pool thread, so the handler must bear calls from several threads at the same time.
    return Answer(server, connection, server.handler_(request));
}

}  // namespace

HttpServer::HttpServer(HttpHandler handler, std::vector<std::pair<std::string, std::string>> headers, ServerLimits limits)
    : handler_(std::move(handler)), headers_(std::move(headers)), limits_(limits)
{
}

HttpServer::~HttpServer() { Stop(0); }

bool HttpServer::Start(const SocketAddress& address, const std::string& tls_cert_pem, const std::string& tls_key_pem)
{
    // MHD_USE_ITC gives the polling threads a channel through which Stop can wake them.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_USE_ERROR_LOG;
    tls_ = !tls_cert_pem.empty();
    if (tls_) {
        if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
            error_ = "this libmicrohttpd has no TLS";
            return false;
        }
        flags |= MHD_USE_TLS;
        cert_ = tls_cert_pem;
        key_ = tls_key_pem;
    }
    // Without TLS the array is passed from its third item, the end mark, so the library sees no
    // certificate option.
    MHD_OptionItem tls_options[] = {
        {MHD_OPTION_HTTPS_MEM_CERT, 0, cert_.data()},
        {MHD_OPTION_HTTPS_MEM_KEY, 0, key_.data()},
        {MHD_OPTION_END, 0, nullptr},
    };
    daemon_ = MHD_start_daemon(
        flags, 0, nullptr, nullptr, HandleRequest, this, MHD_OPTION_SOCK_ADDR, address.get(),
        MHD_OPTION_THREAD_POOL_SIZE, limits_.threads, MHD_OPTION_CONNECTION_LIMIT, limits_.connections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.per_address, MHD_OPTION_CONNECTION_TIMEOUT, limits_.idle_seconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.connection_memory, MHD_OPTION_URI_LOG_CALLBACK, BeginExchange, this,
        MHD_OPTION_NOTIFY_COMPLETED, EndExchange, this, MHD_OPTION_EXTERNAL_LOGGER, KeepLog, this,
        MHD_OPTION_ARRAY, tls_ ? tls_options : tls_options + 2, MHD_OPTION_END);
    // The library gives the reason only through its logger, so the last line KeepLog stored
    // becomes the error.
    if (daemon_ == nullptr) {
        const std::lock_guard reading(log_mutex_);
        error_ = last_log_.empty() ? "cannot listen" : last_log_;
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info != nullptr ? info->port : PortOf(address);
    return true;
}

void HttpServer::Stop(int64_t patience_ms)
{
    // Makes a second call harmless, such as the destructor's after an explicit Stop.
    if (daemon_ == nullptr) return;
    MHD_quiesce_daemon(daemon_);
    // Milliseconds times 1,000,000 are nanoseconds: 30,000 ms become 30 seconds. The count is
    // looked at every 10 ms until then.
    const int64_t deadline = MonotonicNanos() + patience_ms * 1'000'000;
    while (under_way_.load() > 0 && MonotonicNanos() < deadline) SleepNanos(10'000'000);
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

}  // namespace talvorin
