// swmgmt: a management front end of the switch, asking the management
// plane its questions through the sysmgrcmi library.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "sysmgrsim.h"

namespace swmgmt {
namespace {

const char kGlobalHelp[] =
    "usage: swmgmt [--switch FILE] [--handle N] [--json] COMMAND [ARGS]\n"
    "\n"
    "Asks the switch's management plane, through the sysmgrcmi library.\n"
    "\n"
    "Options (anywhere on the line):\n"
    "  --switch FILE  the simulated switch's description (default: the\n"
    "                 SWMGMT_SWITCH environment variable, else the defaults)\n"
    "  --handle N     destination handle of the questions (default 1)\n"
    "  --json         one JSON document on standard output\n"
    "  --help         this text, or a command's with COMMAND --help\n"
    "\n"
    "Exit status: 0 answered, 1 the question failed, 2 bad arguments.\n"
    "\n"
    "Commands:\n";

std::vector<const Command *> all_commands() {
    std::vector<const Command *> all;
    for (const auto &c : kSysmgrCommands) all.push_back(&c);
    for (const auto &c : kCoreCommands) all.push_back(&c);
    for (const auto &c : kFabricCommands) all.push_back(&c);
    return all;
}

void print_global_help() {
    fputs(kGlobalHelp, stdout);
    for (const Command *c : all_commands()) printf("  %s\n", c->synopsis);
}

int run(int argc, char **argv) {
    Cli cli;
    bool help = false;
    std::string switch_file;
    if (const char *env = getenv("SWMGMT_SWITCH")) switch_file = env;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--json") {
            cli.json = true;
        } else if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--switch" || a == "--handle") {
            if (i + 1 == argc) return cli.usage_error(a + " needs a value");
            std::string v = argv[++i];
            if (a == "--switch") {
                switch_file = v;
            } else if (!parse_u32(v, cli.handle)) {
                return cli.usage_error("--handle '" + v + "' is not a number");
            }
        } else {
            words.push_back(a);
        }
    }
    if (words.empty()) {
        if (help) {
            print_global_help();
            return kExitOk;
        }
        return cli.usage_error("no command (try 'swmgmt --help')");
    }
    const Command *command = nullptr;
    for (const Command *c : all_commands())
        if (words[0] == c->name) command = c;
    if (command == nullptr)
        return cli.usage_error("unknown command '" + words[0] +
                               "' (try 'swmgmt --help')");
    if (help) {
        printf("usage: swmgmt [options] %s\n\n%s", command->synopsis,
               command->help);
        return kExitOk;
    }
    if (!switch_file.empty()) {
        char error[512];
        if (sim_load_description(switch_file.c_str(), error, sizeof error) != 0)
            return cli.failure(error);
    }
    return command->run(
        cli, std::vector<std::string>(words.begin() + 1, words.end()));
}

}  // namespace
}  // namespace swmgmt

int main(int argc, char **argv) {
    return swmgmt::run(argc, argv);
}
