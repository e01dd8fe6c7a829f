// Shared by the fuzz targets: the sandbox they run in, checks that abort
// with a message, descriptor counts, file helpers, and the readings the
// targets predict the library's answers from.  The readings are written
// independently of the library's code, from the documented behaviour.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/descriptors.h"
#include "support/status_file.h"

namespace fuzz_support {

// Enters the private mount namespace with fresh /tmp and /mnt; aborts when
// it cannot be had, so that a target never touches the host's fixed paths.
void enter_sandbox_or_die();

[[noreturn]] void check_failed(const char *file, int line, const char *what);

using testing_support::open_fd_count;

using testing_support::empty_directory;
using testing_support::write_bytes;

// strtol and strtoul as on a host whose long is 32 bits: the value clamped
// to the 32-bit range (strtoul: UINT32_MAX on overflow, else negated modulo
// 2^32 after '-').  atoi reads as long32(text, 10).
int32_t long32(const char *text, int base);
uint32_t ulong32(const char *text, int base);

// The core directory filter's decision for a name under the two patterns
// (each already cut to its buffer).
bool select_name(const char *name, const char *pattern, const char *prefix);

// The pattern buffers as the library's setters leave them: cut to 99 and 9
// characters.
std::string cut_pattern(std::string_view text);
std::string cut_prefix(std::string_view text);

// A directory entry of exactly the size its name needs, as scandir
// allocates them, so that a read past the name's NUL is caught.
class Entry {
public:
    explicit Entry(std::string_view name);
    ~Entry();
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;
    const struct dirent *get() const { return entry_; }

private:
    struct dirent *entry_;
};

// Splits data at every occurrence of separator.
std::vector<std::string> split(const uint8_t *data, size_t size,
                               char separator);

}  // namespace fuzz_support

#define FUZZ_CHECK(cond)                                                    \
    do {                                                                    \
        if (!(cond)) fuzz_support::check_failed(__FILE__, __LINE__, #cond); \
    } while (0)
