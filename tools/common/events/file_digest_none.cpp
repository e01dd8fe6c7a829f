// Built without libcrypto for the target: the size alone.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "file_digest.h"

namespace swmgmt {

bool digest_file(const std::string &path, FileDigest &out, std::string &error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = strerror(errno);
        return false;
    }
    out.size = static_cast<uint64_t>(st.st_size);
    out.sha256.reset();
    return true;
}

}  // namespace swmgmt
