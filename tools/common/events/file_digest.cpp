// SHA-256 through OpenSSL's libcrypto.

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/events/file_digest.h"
#include "common/events/regular_file.h"
#include "common/events/sha256.h"
#include "toolbox/ownership.h"

namespace front_end {

bool digest_file(const std::string &path, FileDigest &out, std::string &error) {
    struct stat st {};
    sysmgrcmi::ScopedFd fd(open_regular_file(path, st, error));
    if (!fd.valid()) return false;
    Sha256 digest;
    if (!digest.start()) {
        error = "out of memory";
        return false;
    }
    // Counted from the bytes read, not taken from st, so size and hash describe the same content
    // even if the file grows meanwhile.
    out.size = 0;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd.get(), buf, sizeof buf);
        // A signal that arrived before any data is no failure: the read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // out.size holds a partial count by now, so out means something only when true is
            // returned.
            error = strerror(errno);
            return false;
        }
        if (n == 0) break;
        digest.update(buf, static_cast<size_t>(n));
        out.size += static_cast<uint64_t>(n);
    }
    out.sha256 = digest.hex();
    return true;
}

}  // namespace front_end
