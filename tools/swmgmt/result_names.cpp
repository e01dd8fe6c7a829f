#include "result_names.h"

#include <cstdio>
#include <cstring>

#include "sysmgrcmi.h"
#include "sysmgrsim.h"

namespace swmgmt {

std::string result_name(uint32_t code) {
    static const struct {
        uint32_t code;
        const char *name;
    } kNames[] = {
        {SYSMGRCMI_SUCCESS, "SUCCESS"},
        {SYSMGRCMI_ERR_NOT_FOUND, "SYSMGRCMI_ERR_NOT_FOUND"},
        {SYSMGRCMI_ERR_INVALID_ARG, "SYSMGRCMI_ERR_INVALID_ARG"},
        {SYSMGRCMI_ERR_SYSMGR_FAILED, "SYSMGRCMI_ERR_SYSMGR_FAILED"},
        {SYSMGRCMI_ERR_NO_MEMORY, "SYSMGRCMI_ERR_NO_MEMORY"},
        {SYSMGRCMI_ERR_FILE_ABSENT, "SYSMGRCMI_ERR_FILE_ABSENT"},
        {SYSMGRCMI_ERR_BAD_URI_SCHEME, "SYSMGRCMI_ERR_BAD_URI_SCHEME"},
        {SYSMGRCMI_ERR_MULTIPLE_MATCHES, "SYSMGRCMI_ERR_MULTIPLE_MATCHES"},
        {SYSMGRCMI_ERR_FILE_READ, "SYSMGRCMI_ERR_FILE_READ"},
        {SYSMGRCMI_ERR_NO_MORE_ENTRIES, "SYSMGRCMI_ERR_NO_MORE_ENTRIES"},
        {SYSMGRCMI_ERR_TABLES_INCONSISTENT,
         "SYSMGRCMI_ERR_TABLES_INCONSISTENT"},
        {SYSMGRCMI_ERR_NULL_ENTRY, "SYSMGRCMI_ERR_NULL_ENTRY"},
        {SYSMGRCMI_ERR_LOCAL_COPY_FAILED, "SYSMGRCMI_ERR_LOCAL_COPY_FAILED"},
        {SIM_ERR_STRINGS_NO_ROOM, "SIM_ERR_STRINGS_NO_ROOM"},
        {SIM_ERR_STRINGS_BAD_TABLE, "SIM_ERR_STRINGS_BAD_TABLE"},
        {SIM_ERR_URI_BAD_BUFFER, "SIM_ERR_URI_BAD_BUFFER"},
        {SIM_ERR_URI_MALFORMED, "SIM_ERR_URI_MALFORMED"},
        {SIM_ERR_URI_TOO_LONG, "SIM_ERR_URI_TOO_LONG"},
        {SIM_ERR_DESCRIPTION, "SIM_ERR_DESCRIPTION"},
    };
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
