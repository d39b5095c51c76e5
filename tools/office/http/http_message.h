// A request as the server hands it to the office, and the answer it gives
// back: a whole body, or one streamed in pieces (an export).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace talvorin {

struct HttpRequest {
    std::string method;      // as sent: GET, HEAD, POST, ...
    std::string target;      // the path with its query, as sent (still %-encoded)
    std::string cookie;      // the Cookie header, empty when none
    std::string host;        // the Host header
    std::string origin;      // the Origin header, empty when none
    std::string fetch_site;  // the Sec-Fetch-Site header, empty when none
    std::string body;        // a POST's form
    bool body_too_large = false;
    std::string client;      // the client's address, without its port
    bool tls = false;
};

enum class StreamStep { More, End, Failed };
// Puts the next piece of a streamed body into `piece` (emptied first).
using BodyStream = std::function<StreamStep(std::string& piece)>;

struct HttpResponse {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    BodyStream stream;  // when set, the body comes from it instead
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

}  // namespace talvorin
