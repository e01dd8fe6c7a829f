// The names of a supervisor's states, as the system manager reports them:
// swmgmt shows them beside the numbers (state_name), and SWMGMT-MIB's
// SwmgmtSupervisorState, which the subagent serves, enumerates the same
// names with the same numbers.  Any other number is a state without a name:
// both front ends show it as its number.
#pragma once

#include <cstdint>

namespace front_end {

struct SupervisorStateName {
    uint32_t state;
    const char *name;
};

// Every named state, by number.  none: no supervisor there (the peer's
// state on a switch without a peer).
inline constexpr SupervisorStateName kSupervisorStateNames[] = {
    {0, "none"},
    {5, "active"},
    {6, "standby"},
};

// The state's name; nullptr for a state without one.
inline const char *supervisor_state_name(uint32_t state) {
    for (const SupervisorStateName &s : kSupervisorStateNames)
        if (s.state == state) return s.name;
    return nullptr;
}

}  // namespace front_end
