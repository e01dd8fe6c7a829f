// The commands, each group beside its bodies: each adds its subcommands to
// the command line and says how to run the one that was chosen.
#pragma once

#include <functional>
#include <vector>

#include "cli.h"

namespace CLI {
class App;
}

namespace swmgmt {

struct Chosen {
    CLI::App *command;
    std::function<int()> run;
};
using Commands = std::vector<Chosen>;

void add_sysmgr_commands(CLI::App &app, Cli &cli, Commands &out);
void add_core_commands(CLI::App &app, Cli &cli, Commands &out);
// cores prune, a subcommand of cores.
void add_prune_command(CLI::App &cores, Cli &cli, Commands &out);
void add_fabric_commands(CLI::App &app, Cli &cli, Commands &out);
// core info and core extract; only when built with libarchive.
void add_archive_commands(CLI::App &core, Cli &cli, Commands &out);
// core dump; only when built with libarchive.
void add_dump_command(CLI::App &core, Cli &cli, Commands &out);
// core backtrace; only when built with the core reader (tools/crash).
void add_backtrace_command(CLI::App &core, Cli &cli, Commands &out);
void add_watch_command(CLI::App &app, Cli &cli, Commands &out);

}  // namespace swmgmt
