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

#define SYSMGRSIM_CODE_TEXT(code, text) {code, text},
constexpr CodeText kTexts[] = {SYSMGRCMI_RESULT_CODES(SYSMGRSIM_CODE_TEXT)
                                   SIM_RESULT_CODES(SYSMGRSIM_CODE_TEXT)};
#undef SYSMGRSIM_CODE_TEXT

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
