// Built without the core reader (libdw, libdebuginfod, libarchive) for the
// target: core backtrace is not offered.

#include "commands.h"

namespace swmgmt {

void add_backtrace_command(CLI::App &, Cli &, Commands &) {}

}  // namespace swmgmt
