// sysmgrcmi_core_uri_to_path: the archive that core://module/pid names.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/archive_names.h"
#include "core/call_listing.h"
#include "core/core_file_path.h"
#include "core/core_state.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/strings_table.h"
#include "sysmgrcmi/platform/uri_parser.h"
#include "sysmgrcmi/platform/wire.h"
#include "toolbox/number_parse.h"

namespace sysmgrcmi::core {
namespace {

void prepare_uri_buffer() {
    uint8_t *core_uri_buf = core_state.core_uri_buf;
    store_be32(core_uri_buf, URIPARSE_TAG_OFFSET, URIPARSE_BUFFER_TAG);
    store_be32(core_uri_buf, URIPARSE_SIZE_OFFSET, URIPARSE_BUFFER_SIZE);
    (void)sysmgr_strings_init(core_uri_buf + URIPARSE_TABLE_OFFSET,
                              URIPARSE_TABLE_STRINGS,
                              URIPARSE_BUFFER_SIZE - URIPARSE_TABLE_OFFSET);
}

bool begins_with_digit(const char *text) {
    return text != nullptr && text[0] >= '0' && text[0] <= '9';
}

}  // namespace
}  // namespace sysmgrcmi::core

using namespace sysmgrcmi;
using namespace sysmgrcmi::core;

extern "C" SYSMGRCMI_EXPORT uint32_t sysmgrcmi_core_uri_to_path(
    uint32_t handle, const char *uri, const char **path_out) {
    if (path_out == nullptr) return SYSMGRCMI_ERR_INVALID_ARG;
    prepare_uri_buffer();
    uint8_t *core_uri_buf = core_state.core_uri_buf;
    uint32_t result =
        uriparse_parse(uri, core_uri_buf, URIPARSE_FLAG_PATH_NO_SLASH);
    if (result != 0) return result;
    // "core" exactly: five bytes with the NUL, never read past the
    // scheme's own NUL.
    if (strncmp(uriparse_scheme_get(core_uri_buf), "core", 5) != 0)
        return SYSMGRCMI_ERR_BAD_URI_SCHEME;

    const char *dir = sysmgrcmi_dir_get(handle, SYSMGR_DIR_CORE, 0);
    if (dir == nullptr) return SYSMGRCMI_ERR_NOT_FOUND;

    // The host must give a module and the path a pid: each begins with a
    // decimal digit (no sign, no space, not empty).
    const char *host = uriparse_host_get(core_uri_buf);
    const char *pid_path = uriparse_path_get(core_uri_buf);
    if (!begins_with_digit(host) || !begins_with_digit(pid_path))
        return SYSMGRCMI_ERR_INVALID_ARG;
    int32_t module = parse_long32(host, 10);
    int32_t pid = parse_long32(pid_path, 0);
    char pid_text[16];
    (void)snprintf(pid_text, sizeof pid_text, "%u", static_cast<uint32_t>(pid));
    set_filename_pattern(pid_text);
    set_filename_id_prefix_module(static_cast<uint32_t>(module));

    CallListing call;
    ListingView view;
    if (const uint32_t listed =
            call.prepare(dir, CallOrder::kAlphabetical, view))
        return listed;
    const char *first = nullptr;
    const size_t matches = view.select_alphabetical(first);
    if (matches == 0) return SYSMGRCMI_ERR_NOT_FOUND;
    // A path that does not fit the path buffer is never cut: a cut one
    // could name another file.
    const char *path = set_core_file_path(dir, first);
    if (path == nullptr) return SYSMGRCMI_ERRNO_CODE(ENAMETOOLONG);
    *path_out = path;
    return matches == 1 ? 0 : SYSMGRCMI_ERR_MULTIPLE_MATCHES;
}
