// The seam for the simulated platform: the switch description to load
// (--switch FILE, or SWMGMT_SWITCH) and the names of the SIM_ERR_* codes.

#include <fcntl.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>

#include "common/platform_seam.h"
#include "sysmgrsim.h"
#include "toolbox/ownership.h"

namespace front_end::seam {
namespace {

std::string switch_file;

}  // namespace

void add_options(CLI::App &app) {
    app.add_option("--switch", switch_file,
                   "the simulated switch's description (default: the "
                   "built-in switch)")
        ->envname("SWMGMT_SWITCH")
        ->type_name("FILE");
}

std::string prepare() {
    if (switch_file.empty()) return "";
    const std::string what = "--switch '" + switch_file + "'";
    // A regular file the caller can read, or a usage error: a folder or a
    // FIFO would otherwise leave the defaults in place unnoticed.
    const sysmgrcmi::ScopedFd fd(
        open(switch_file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return what + ": " + strerror(errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return what + ": not a regular file";
    char error[512] = "";
    if (sim_load_description(switch_file.c_str(), error, sizeof error) != 0)
        return error;
    return "";
}

const char *result_name(uint32_t code) {
#define SWMGMT_SIM_CODE_NAME(c, text) \
    case c:                           \
        return #c;
    switch (code) { SIM_RESULT_CODES(SWMGMT_SIM_CODE_NAME) }
#undef SWMGMT_SIM_CODE_NAME
    return nullptr;
}

const char *platform_name() {
    return "the simulated platform";
}

}  // namespace front_end::seam
