/*
 * Feeds bytes through one OpenSSL digest context: start() must succeed before update(), and hex()
 * finishes the digest, so a further one needs start() again.
 */
#include "common/events/sha256.h"

namespace front_end {

bool Sha256::start() {
    ctx_.reset(EVP_MD_CTX_new());
    return ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
}

void Sha256::update(const void *data, size_t size) {
    (void)EVP_DigestUpdate(ctx_.get(), data, size);
}

std::string Sha256::hex() {
    static const char kHex[] = "0123456789abcdef";
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    (void)EVP_DigestFinal_ex(ctx_.get(), md, &n);
    std::string s;
    for (unsigned i = 0; i < n; ++i) {
        // The high half goes first: 0x3a gives '3', then 'a'.
        s += kHex[md[i] >> 4];
        s += kHex[md[i] & 15];
    }
    return s;
}

std::string sha256_hex(std::string_view text) {
    Sha256 digest;
    if (!digest.start()) return "";
    digest.update(text.data(), text.size());
    return digest.hex();
}

}  // namespace front_end
