#include "toolbox/core_member.h"

namespace sysmgrcmi {

int core_member_rank(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "core") return 1;
    if (name.substr(0, 5) != "core.") return 0;
    if (name.size() == 5) return 1;
    for (size_t i = 5; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return 1;
    return 2;
}

}  // namespace sysmgrcmi
