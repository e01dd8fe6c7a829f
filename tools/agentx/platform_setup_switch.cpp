// A switch's own platform: nothing to load.
#include "platform_setup.h"

namespace agentx {

bool platform_takes_description() {
    return false;
}

bool load_switch_description(const std::string &, std::string *error) {
    *error = "this build runs on the switch's own platform: no --switch";
    return false;
}

}  // namespace agentx
