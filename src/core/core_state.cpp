// Storage of the core catalogue's process-wide state.

#include "core/core_state.h"

namespace sysmgrcmi::core {

constinit CoreState core_state{};

}  // namespace sysmgrcmi::core
