/*
 * Joins the core directory and an archive name by one shared helper, either into the process-wide
 * path buffer or into an ArchivePath's own.
 */
#include "core/core_file_path.h"

#include <cstring>

#include "core/core_state.h"

namespace sysmgrcmi::core {
namespace {

// Writes "dir/name" into out (size bytes); false, with out untouched, when
// it does not fit.
bool join(char *out, size_t size, const char *dir, const char *name) {
    const size_t dir_length = strlen(dir);
    const size_t name_length = strlen(name);
    // The first test keeps the subtraction from wrapping. With size 256 and a 99-byte dir, a
    // 155-byte name just fits and 156 is refused.
    if (dir_length >= size || name_length >= size - dir_length - 1)
        return false;
    memcpy(out, dir, dir_length);
    out[dir_length] = '/';
    memcpy(out + dir_length + 1, name, name_length + 1);
    return true;
}

}  // namespace

const char *set_core_file_path(const char *dir, const char *name) {
    char *path = core_state.core_file_path;
    return join(path, sizeof core_state.core_file_path, dir, name) ? path
                                                                   : nullptr;
}

bool ArchivePath::set(const char *dir, const char *name) {
    return join(path_, sizeof path_, dir, name);
}

}  // namespace sysmgrcmi::core
