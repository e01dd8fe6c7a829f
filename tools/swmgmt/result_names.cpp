/*
 * Turns a result code into a name by trying sources in order, from the interface's own list down
 * to bare hex, and looks up its text separately.
 */
#include "result_names.h"

#include <cstdio>
#include <cstring>

#include "common/platform_seam.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/result_text.h"

namespace swmgmt {

std::string result_name(uint32_t code) {
    // 0 reads "SUCCESS" in the tables; every other code by its macro name.
    if (code == SYSMGRCMI_SUCCESS) return "SUCCESS";
#define SWMGMT_CODE_NAME(c, text) \
    case c:                       \
        return #c;
    switch (code) { SYSMGRCMI_RESULT_CODES(SWMGMT_CODE_NAME) }
#undef SWMGMT_CODE_NAME
    if (const char *name = front_end::seam::result_name(code)) return name;
    // The upper 20 bits must match the errno base; the low 12 hold the errno, so base + 13 reads
    // ERRNO_EACCES on Linux. An errno without a name falls through to hex.
    if ((code & 0xFFFFF000u) == SYSMGRCMI_ERRNO_CODE(0)) {
        const char *errno_name =
            strerrorname_np(static_cast<int>(code & 0xFFF));
        if (errno_name != nullptr) return std::string("ERRNO_") + errno_name;
    }
    char hex[16];
    snprintf(hex, sizeof hex, "0x%08X", code);
    return hex;
}

std::string result_text(uint32_t code) {
    const char *text = syserr2str(code);
    return text != nullptr ? text : "";
}

}  // namespace swmgmt
