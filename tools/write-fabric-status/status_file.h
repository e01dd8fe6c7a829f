// Lays out and writes a fabric status file, as the switch's copy component
// does: the header, one record per switch, and the failure reasons as the
// platform's strings table.
#pragma once

#include <string>
#include <vector>

#include "description.h"

namespace write_fabric_status {

// false with the reason in error.
bool write_status_file(const std::vector<SwitchAnswer> &switches,
                       const std::string &path, std::string &error);

}  // namespace write_fabric_status
