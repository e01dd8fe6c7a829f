// The seam for a platform that adds nothing of its own.

#include "common/platform_seam.h"

namespace front_end::seam {

void add_options(CLI::App &) {}

std::string prepare() {
    return "";
}

const char *result_name(uint32_t) {
    return nullptr;
}

const char *platform_name() {
    return "the switch's platform";
}

}  // namespace front_end::seam
