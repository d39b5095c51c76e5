// SHA-256 through OpenSSL's digest interface (which uses the processor's SHA
// instructions where it has them).
#include "central/log_digest.h"

#include <openssl/evp.h>

#include <new>

namespace talvorin {

LogDigest::LogDigest() : context_(EVP_MD_CTX_new())
{
    if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        // A constructor that throws never reaches the destructor, so the context is freed here;
        // EVP_MD_CTX_free takes null, which covers a failed allocation.
        EVP_MD_CTX_free(context_);
        throw std::bad_alloc();
    }
}

LogDigest::~LogDigest() { EVP_MD_CTX_free(context_); }

void LogDigest::Add(std::string_view bytes)
{
    if (!bytes.empty()) EVP_DigestUpdate(context_, bytes.data(), bytes.size());
}

void LogDigest::Reset()
{
    if (EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

Digest LogDigest::Value() const
{
    Digest digest{};
    // Finalising ends a context's use for further bytes, so it is done on a copy and context_
    // keeps its running state.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned length = 0;
    const bool done = copy != nullptr && EVP_MD_CTX_copy_ex(copy, context_) == 1 &&
                      EVP_DigestFinal_ex(copy, digest.data(), &length) == 1;
    // Freed before the check, so the copy is released on the throwing path too.
    EVP_MD_CTX_free(copy);
    if (!done) throw std::bad_alloc();
    return digest;
}

}  // namespace talvorin
