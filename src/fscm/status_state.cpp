// Storage of the fabric-status iteration state.

#include "fscm/status_state.h"

namespace sysmgrcmi::fscm {

constinit IterationState iteration_state{};

}  // namespace sysmgrcmi::fscm
