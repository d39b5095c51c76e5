// SHA-256 of a stretch of the log, fed in pieces as they are read: the part of
// a log already pushed is known by it, so that any change there is seen.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct evp_md_ctx_st;  // OpenSSL's digest context

namespace talvorin {

using Digest = std::array<uint8_t, 32>;

class LogDigest {
public:
    LogDigest();
    ~LogDigest();
    LogDigest(const LogDigest&) = delete;
    LogDigest& operator=(const LogDigest&) = delete;

    void Add(std::string_view bytes);
    // Back to the digest of nothing.
    void Reset();
    // The digest of every byte added so far; more may be added after.
    Digest Value() const;

private:
    evp_md_ctx_st* context_;
};

}  // namespace talvorin
