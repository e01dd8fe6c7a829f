// sysmgrcmi_dir_get: the path of one of the system manager's numbered
// directories, from the strings table of its directory response.

#include <cstdio>

#include "common/byte_order.h"
#include "common/malloc_ptr.h"
#include "platform/messaging.h"
#include "platform/strings_table.h"
#include "sysmgr/message_codes.h"
#include "sysmgrcmi.h"

namespace sysmgrcmi::sysmgr {
namespace {

// Response words: 1 availability flag, 2 startup-configuration flag, and
// the strings table from word 3.
constexpr size_t kAvailabilityOffset = 4;
constexpr size_t kStartupConfigOffset = 8;
constexpr size_t kTableOffset = 12;

// Directories withheld while the availability flag is 0, and the one also
// withheld while the startup configuration is valid.
constexpr bool needs_availability(uint32_t dir_index) {
    return dir_index == 0 || dir_index == 2 || dir_index == 8;
}
constexpr uint32_t kStartupConfigDir = 8;

constinit char dir_path_buf[100]{};

}  // namespace
}  // namespace sysmgrcmi::sysmgr

using namespace sysmgrcmi;
using namespace sysmgrcmi::sysmgr;

extern "C" SYSMGRCMI_EXPORT const char *sysmgrcmi_dir_get(
    uint32_t handle, uint32_t dir_index, uint32_t request_value) {
    uint8_t request[4];
    store_be32(request, 0, request_value);
    uint32_t length = sizeof request;
    void *response = nullptr;
    if (cmi_req_resp(kDirectoryMsgCode, kQueryMsgKind, request, &response,
                     &length, kArg6, kArg7, kArg8, handle,
                     kDirectoryTimeout) != 0)
        return nullptr;
    MallocPtr<> owned(response);
    const auto *bytes = static_cast<const uint8_t *>(response);
    const void *table = bytes + kTableOffset;

    if (sysmgr_strings_num_strings_get(table) <= dir_index) return nullptr;
    if (needs_availability(dir_index) &&
        load_be32(bytes, kAvailabilityOffset) == 0)
        return nullptr;
    if (dir_index == kStartupConfigDir &&
        load_be32(bytes, kStartupConfigOffset) == 1)
        return nullptr;

    snprintf(dir_path_buf, sizeof dir_path_buf, "%s",
             sysmgr_strings_get(table, dir_index));
    return dir_path_buf;
}
