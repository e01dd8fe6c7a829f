// An archive's size and SHA-256, read from one open of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace front_end {

struct FileDigest {
    uint64_t size = 0;
    std::optional<std::string> sha256;  // lower-case hex; none without
                                        // libcrypto for the target
};

// false with the reason in error when the file cannot be read.
bool digest_file(const std::string &path, FileDigest &out, std::string &error);

}  // namespace front_end
