/*
 * Shortens the view from its back, so the result still points into the caller's characters.
 */
#include "toolbox/reason_text.h"

namespace sysmgrcmi {

std::string_view reason_line(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace sysmgrcmi
