#include "core/core_file_path.h"

#include <cstdio>

#include "core/core_state.h"

namespace sysmgrcmi::core {

const char *set_core_file_path(const char *dir, const char *name) {
    (void)snprintf(core_state.core_file_path, sizeof core_state.core_file_path,
                   "%s/%s", dir, name);
    return core_state.core_file_path;
}

}  // namespace sysmgrcmi::core
