#include "core/core_file_path.h"

#include <cstdio>

namespace sysmgrcmi::core {
namespace {

constinit char core_file_path[256]{};

}  // namespace

const char *set_core_file_path(const char *dir, const char *name) {
    (void)snprintf(core_file_path, sizeof core_file_path, "%s/%s", dir, name);
    return core_file_path;
}

}  // namespace sysmgrcmi::core
