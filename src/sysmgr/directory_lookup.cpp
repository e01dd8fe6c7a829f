// sysmgrcmi_dir_get: the path of one of the system manager's numbered
// directories, from the strings table of its directory response.

#include <cstring>

#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/messaging.h"
#include "sysmgrcmi/platform/strings_table.h"
#include "sysmgrcmi/platform/wire.h"
#include "toolbox/ownership.h"

namespace sysmgrcmi::sysmgr {
namespace {

// Directories withheld while the availability flag is 0, and the one also
// withheld while the startup configuration is valid.
constexpr bool needs_availability(uint32_t dir_index) {
    return dir_index == 0 || dir_index == 2 ||
           dir_index == SYSMGR_DIR_STARTUP_CONFIG;
}

constinit char dir_path_buf[SYSMGRCMI_DIR_PATH_SIZE]{};

}  // namespace
}  // namespace sysmgrcmi::sysmgr

using namespace sysmgrcmi;
using namespace sysmgrcmi::sysmgr;

extern "C" SYSMGRCMI_EXPORT const char *sysmgrcmi_dir_get(
    uint32_t handle, uint32_t dir_index, uint32_t request_value) {
    uint8_t request[SYSMGR_DIR_REQUEST_SIZE];
    store_be32(request, SYSMGR_DIR_REQUEST_VALUE_OFFSET, request_value);
    uint32_t length = sizeof request;
    void *response = nullptr;
    if (cmi_req_resp(SYSMGR_MSG_DIRECTORY, SYSMGR_KIND_QUERY, request,
                     &response, &length, SYSMGR_ARG6, SYSMGR_ARG7, SYSMGR_ARG8,
                     handle, SYSMGR_TIMEOUT_DIRECTORY) != 0)
        return nullptr;
    MallocPtr<> owned(response);
    const auto *bytes = static_cast<const uint8_t *>(response);
    const void *table = bytes + SYSMGR_DIR_TABLE_OFFSET;

    if (sysmgr_strings_num_strings_get(table) <= dir_index) return nullptr;
    if (needs_availability(dir_index) &&
        load_be32(bytes, SYSMGR_DIR_AVAILABILITY_OFFSET) == 0)
        return nullptr;
    if (dir_index == SYSMGR_DIR_STARTUP_CONFIG &&
        load_be32(bytes, SYSMGR_DIR_STARTUP_CONFIG_OFFSET) == 1)
        return nullptr;

    // A path that does not fit is refused, never cut: a cut path names
    // another place.  The buffer keeps the last good path.
    const char *path = sysmgr_strings_get(table, dir_index);
    const size_t path_length = strnlen(path, sizeof dir_path_buf);
    if (path_length >= sizeof dir_path_buf) return nullptr;
    memcpy(dir_path_buf, path, path_length + 1);
    return dir_path_buf;
}
