// Names and texts of result codes, as the interface's header spells them.
#pragma once

#include <cstdint>
#include <string>

namespace swmgmt {

// "SUCCESS", "SYSMGRCMI_ERR_NOT_FOUND", "ERRNO_EACCES", a name the platform
// gives its own codes, or "0x........" for a code without a name.
std::string result_name(uint32_t code);

// The platform's text of the code.
std::string result_text(uint32_t code);

}  // namespace swmgmt
