// What the subagent asks of the platform before its first question.  On a
// development host the simulated platform plays the switch and may load a
// switch description; on the switch there is nothing to set up.
#pragma once

#include <string>

namespace agentx {

// True when a switch description can be loaded (--switch).
bool platform_takes_description();

// Loads the description at path; false with the reason in *error.
bool load_switch_description(const std::string &path, std::string *error);

}  // namespace agentx
