// What only a particular platform gives the front ends: its own settings,
// the names of its own result codes, and its name.  Everything else in
// swmgmt and swmgmt-agentx uses the library and the platform contract
// alone.  One of platform_seam_sim.cpp (built against the simulated
// platform) and platform_seam_none.cpp (any other platform) is linked in.
#pragma once

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace front_end::seam {

// Adds the platform's own options to the command line.
void add_options(CLI::App &app);

// Readies the platform from those options before any question is asked;
// "" when ready, else a usage error's message.
std::string prepare();

// The name of a result code that only this platform defines, or null.
const char *result_name(uint32_t code);

// The platform's name, for --version.
const char *platform_name();

}  // namespace front_end::seam
