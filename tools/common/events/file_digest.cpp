// SHA-256 through OpenSSL's libcrypto.

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "file_digest.h"
#include "regular_file.h"
#include "toolbox/ownership.h"

namespace swmgmt {

namespace {

struct DigestFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

bool digest_file(const std::string &path, FileDigest &out, std::string &error) {
    struct stat st {};
    sysmgrcmi::ScopedFd fd(open_regular_file(path, st, error));
    if (!fd.valid()) return false;
    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        error = "out of memory";
        return false;
    }
    out.size = 0;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = strerror(errno);
            return false;
        }
        if (n == 0) break;
        (void)EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(n));
        out.size += static_cast<uint64_t>(n);
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned md_size = 0;
    (void)EVP_DigestFinal_ex(ctx.get(), md, &md_size);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < md_size; ++i) {
        hex += kHex[md[i] >> 4];
        hex += kHex[md[i] & 15];
    }
    out.sha256 = std::move(hex);
    return true;
}

}  // namespace swmgmt
