// Built without libarchive for the target: core info and core extract are
// not offered.

#include "commands.h"

namespace swmgmt {

void add_archive_commands(CLI::App &, Cli &, Commands &) {}

}  // namespace swmgmt
