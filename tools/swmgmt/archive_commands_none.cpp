// Built without libarchive for the target: core info, core extract and
// core dump are not offered.

#include "commands.h"

namespace swmgmt {

void add_archive_commands(CLI::App &, Cli &, Commands &) {}
void add_dump_command(CLI::App &, Cli &, Commands &) {}

}  // namespace swmgmt
