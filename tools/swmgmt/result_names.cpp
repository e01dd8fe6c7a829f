#include "result_names.h"

#include <cstdio>
#include <cstring>

#include "sysmgrcmi.h"
#include "sysmgrsim.h"

namespace swmgmt {

std::string result_name(uint32_t code) {
    // 0 reads "SUCCESS" in the tables; every other code by its macro name.
    if (code == SYSMGRCMI_SUCCESS) return "SUCCESS";
#define SWMGMT_CODE_NAME(c, text) {c, #c},
    static const struct {
        uint32_t code;
        const char *name;
    } kNames[] = {SYSMGRCMI_RESULT_CODES(SWMGMT_CODE_NAME)
                      SIM_RESULT_CODES(SWMGMT_CODE_NAME)};
#undef SWMGMT_CODE_NAME
    for (const auto &n : kNames)
        if (n.code == code) return n.name;
    if ((code & 0xFFFFF000u) == 0x801E0000u) {
        const char *errno_name =
            strerrorname_np(static_cast<int>(code & 0xFFF));
        if (errno_name != nullptr) return std::string("ERRNO_") + errno_name;
    }
    char hex[16];
    snprintf(hex, sizeof hex, "0x%08X", code);
    return hex;
}

}  // namespace swmgmt
