// swmgmt: a management front end of the switch, asking the management
// plane its questions through the sysmgrcmi library.

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "common_options.h"
#include "platform_seam.h"
#include "safe_text.h"
#include "sysmgrcmi.h"

namespace swmgmt {
namespace {

const char kDescription[] =
    "Asks the switch's management plane, through the sysmgrcmi library.\n"
    "Options may stand before or after the command; -- ends them.\n"
    "Exit status: 0 answered, 1 the question failed, 2 bad arguments,\n"
    "3 no such archive, 4 the URI names several archives, 5 answered in "
    "part\n(a warning says what could not be read), 6 the answer could not "
    "be\nwritten.";

// Standard output, flushed and closed: a full disk or a closed descriptor
// is an error of its own, never a silent success.
// With -q nothing was written, so nothing can have failed.
int finish_output(int status, bool quiet) {
    if (quiet) return status;
    bool failed = fflush(stdout) != 0 || ferror(stdout) != 0;
    int saved = errno;
    if (fclose(stdout) != 0 && !failed) failed = true, saved = errno;
    if (!failed) return status;
    fprintf(stderr, "swmgmt: cannot write the answer: %s\n", strerror(saved));
    return kExitOutput;
}

// Whether a word before "--" asks for the option (for messages about a
// command line that could not be parsed, whose flags were not set).
bool asked(int argc, char **argv, const char *shorter, const char *longer) {
    for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; ++i)
        if (strcmp(argv[i], shorter) == 0 || strcmp(argv[i], longer) == 0)
            return true;
    return false;
}

int run(int argc, char **argv, bool &quiet) {
    Cli cli;
    CLI::App app{kDescription, "swmgmt"};
    app.fallthrough();
    app.require_subcommand(1);
    app.add_flag("-j,--json", cli.json, "one JSON document on standard output");
    app.add_flag("-q,--quiet", cli.quiet,
                 "nothing on standard output, no warnings: the exit status "
                 "tells");
    bool no_legend = false;
    app.add_flag("--no-legend", no_legend,
                 "no table header, count footer or field names");
    front_end::add_common_options(app, "this text, or a command's", cli.handle);
    Commands commands;
    add_sysmgr_commands(app, cli, commands);
    add_core_commands(app, cli, commands);
    add_watch_command(app, cli, commands);
    add_fabric_commands(app, cli, commands);
    const front_end::Parsed parsed =
        front_end::parse_command_line(app, argc, argv);
    if (!parsed.error.empty()) {
        for (CLI::App *sub : app.get_subcommands())
            cli.command = sub->get_name();
        cli.json = asked(argc, argv, "-j", "--json");
        cli.quiet = quiet = asked(argc, argv, "-q", "--quiet");
        return cli.usage_error(parsed.error);
    }
    if (!parsed.read) return parsed.status;
    // The chosen command is the last one parsed (core info after core).
    const Chosen *chosen = nullptr;
    for (const Chosen &c : commands)
        if (c.command->parsed()) chosen = &c;
    if (chosen == nullptr) return cli.usage_error("no command");
    cli.command = chosen->command->get_name();
    cli.legend = !no_legend;
    quiet = cli.quiet;
    if (std::string error = front_end::seam::prepare(); !error.empty())
        return cli.usage_error(error);
    return chosen->run();
}

}  // namespace
}  // namespace swmgmt

int main(int argc, char **argv) {
    bool quiet = false;
    int status = swmgmt::run(argc, argv, quiet);
    return swmgmt::finish_output(status, quiet);
}
