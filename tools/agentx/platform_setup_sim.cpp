// The simulated platform: --switch loads its switch description.
#include "platform_setup.h"
#include "sysmgrsim.h"

namespace agentx {

bool platform_takes_description() {
    return true;
}

bool load_switch_description(const std::string &path, std::string *error) {
    char text[512] = "";
    if (sim_load_description(path.c_str(), text, sizeof text) == 0) return true;
    *error = text;
    return false;
}

}  // namespace agentx
