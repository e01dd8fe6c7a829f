// syserr2str: fixed texts for result codes.  Every text is a string literal
// or the C library's static errno description, so a returned pointer never
// changes under the caller.

#include <cstring>

#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/result_text.h"
#include "sysmgrsim.h"

namespace {

struct CodeText {
    uint32_t code;
    const char *text;
};

constexpr CodeText kTexts[] = {
    {SYSMGRCMI_SUCCESS, "success"},
    {SYSMGRCMI_ERR_NOT_FOUND, "not found"},
    {SYSMGRCMI_ERR_INVALID_ARG, "invalid argument"},
    {SYSMGRCMI_ERR_SYSMGR_FAILED, "system manager request failed"},
    {SYSMGRCMI_ERR_NO_MEMORY, "out of memory"},
    {SYSMGRCMI_ERR_FILE_ABSENT, "file absent or empty"},
    {SYSMGRCMI_ERR_BAD_URI_SCHEME, "bad URI scheme"},
    {SYSMGRCMI_ERR_MULTIPLE_MATCHES, "more than one match"},
    {SYSMGRCMI_ERR_FILE_READ, "file cannot be read"},
    {SYSMGRCMI_ERR_NO_MORE_ENTRIES, "no more entries"},
    {SYSMGRCMI_ERR_TABLES_INCONSISTENT, "status tables inconsistent"},
    {SYSMGRCMI_ERR_NULL_ENTRY, "null status entry"},
    {SYSMGRCMI_ERR_LOCAL_COPY_FAILED, "local copy failed"},
    {SIM_ERR_STRINGS_NO_ROOM, "strings table full"},
    {SIM_ERR_STRINGS_BAD_TABLE, "not a strings table"},
    {SIM_ERR_URI_BAD_BUFFER, "URI parser buffer not prepared"},
    {SIM_ERR_URI_MALFORMED, "malformed URI"},
    {SIM_ERR_URI_TOO_LONG, "URI too long for the parser buffer"},
    {SIM_ERR_DESCRIPTION, "bad switch description"},
};

constexpr uint32_t kErrnoCodeMask = 0xFFFFF000u;
constexpr uint32_t kErrnoCodeBase = SYSMGRCMI_ERRNO_CODE(0);

}  // namespace

extern "C" const char *syserr2str(uint32_t code) {
    for (const auto &entry : kTexts)
        if (entry.code == code) return entry.text;
    if ((code & kErrnoCodeMask) == kErrnoCodeBase) {
        const char *text = strerrordesc_np(static_cast<int>(code & 0xFFFu));
        return text != nullptr ? text : "unknown errno value";
    }
    return "unknown result code";
}
