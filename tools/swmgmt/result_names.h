// Names of result codes, as the interface's header spells them.
#pragma once

#include <cstdint>
#include <string>

namespace swmgmt {

// "SUCCESS", "SYSMGRCMI_ERR_NOT_FOUND", "ERRNO_EACCES", the simulated
// platform's "SIM_ERR_...", or "0x........" for a code without a name.
std::string result_name(uint32_t code);

}  // namespace swmgmt
