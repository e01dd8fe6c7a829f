// SHA-256 over a stream of bytes, through OpenSSL's libcrypto: what
// core info, the events' archive digest and the crash signature hash.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace front_end {

class Sha256 {
public:
    // false when libcrypto cannot start a digest (out of memory).
    bool start();
    void update(const void *data, size_t size);
    // The digest of every byte given, in lower-case hex; the digest is
    // done with.
    std::string hex();

private:
    struct Free {
        void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

// The SHA-256 of text in lower-case hex; "" when no digest can be started.
std::string sha256_hex(std::string_view text);

}  // namespace front_end
