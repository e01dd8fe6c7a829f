// swmgmt's help, one layout for the program and every command:
//
//   Usage: swmgmt cores [OPTIONS] [PROCESS|PID]
//          swmgmt cores COMMAND ...
//
//   DESCRIPTION (its first line is the command's summary)
//
//   Arguments:      each positional, as the usage line names it
//   Options:        -m, --module NUMBER, --syslog[=TARGET]: every value
//                   named by what it takes, an optional one in [=...]
//   Commands:       each subcommand's usage and summary (the program's
//                   help lists every command, subcommands included)
//
// A usage line shows required arguments and options bare and optional
// ones in brackets.
#pragma once

#include <CLI/CLI.hpp>
#include <map>
#include <string>

namespace swmgmt {

class HelpFormat : public CLI::Formatter {
public:
    // The arguments of a command's usage line where its options do not say
    // them: alternatives ("ARCHIVE | MODULE PROCESS N"), or arguments a
    // subcommand may stand in for.
    void usage(const CLI::App *command, std::string arguments);

    std::string make_help(const CLI::App *app, std::string name,
                          CLI::AppFormatMode mode) const override;

private:
    // The command's words and arguments: "cores [OPTIONS] [PROCESS|PID]".
    std::string form(const CLI::App *app) const;
    std::string commands(const CLI::App *app, bool all) const;

    std::map<const CLI::App *, std::string> usages_;
};

// HelpFormat::usage for a command of the program, whose format (set by
// main before any command is added) every command inherits.
void set_usage(CLI::App &command, std::string arguments);

}  // namespace swmgmt
