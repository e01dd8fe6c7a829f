// Built without libcrypto for the target: the size alone, of a regular
// file.

#include "common/events/file_digest.h"
#include "common/events/regular_file.h"
#include "toolbox/ownership.h"

namespace front_end {

bool digest_file(const std::string &path, FileDigest &out, std::string &error) {
    struct stat st {};
    const sysmgrcmi::ScopedFd fd(open_regular_file(path, st, error));
    if (!fd.valid()) return false;
    out.size = static_cast<uint64_t>(st.st_size);
    out.sha256.reset();
    return true;
}

}  // namespace front_end
