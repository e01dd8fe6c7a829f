// swmgmt: a management front end of the switch, asking the management
// plane its questions through the sysmgrcmi library.

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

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
    "Numbers (modules, pids, instances, handles, also in core://MODULE/PID)\n"
    "are decimal, leading zeros included (010 is ten), or hex after 0x.\n"
    "WWNs: 20:00:00:0d:ec:01:02:03, 20:0:0:d:ec:1:2:3 or 0x2000000dec010203.\n"
    "Exit status: 0 answered, 1 the question failed, 2 bad arguments,\n"
    "3 no such archive, 4 the URI names several archives, 5 answered in "
    "part\n(a warning says what could not be read), 6 the answer could not "
    "be\nwritten, 7 cores prune did not reach its goal.";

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

// The words of the command line that are not options or their values, up
// to "--": the command and its arguments.
std::vector<std::string> words_of(CLI::App &app, int argc, char **argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        if (argv[i][0] != '-' || argv[i][1] == '\0') {
            words.push_back(argv[i]);
            continue;
        }
        if (strchr(argv[i], '=') != nullptr) continue;
        const CLI::Option *o = app.get_option_no_throw(argv[i]);
        if (o != nullptr && o->get_items_expected_min() > 0) ++i;
    }
    return words;
}

// "core MODULE PROCESS INSTANCE" may name a process "info", "extract" or
// "backtrace":
// when the word after core is not one of its subcommands, core's own
// arguments follow, and the subcommands are not looked for.
void core_arguments_not_subcommands(CLI::App &app, int argc, char **argv) {
    const std::vector<std::string> words = words_of(app, argc, argv);
    const auto subcommand = [](const std::string &w) {
        return w == "info" || w == "extract" || w == "backtrace";
    };
    if (words.size() < 2 || words[0] != "core" || subcommand(words[1])) return;
    for (CLI::App *core : app.get_subcommands(
             [](CLI::App *sub) { return sub->get_name() == "core"; }))
        for (CLI::App *sub : core->get_subcommands(
                 [&](CLI::App *s) { return subcommand(s->get_name()); }))
            sub->disabled();
}

// CLI11's message of a command line it refused, in the tool's own words
// (its message forms of version 2: a message of another form is not shown
// raw but as "the command line could not be read").
std::string own_wording(const std::string &message,
                        const std::vector<std::string> &words,
                        const CLI::App &app) {
    std::smatch m;
    auto is = [&](const char *pattern) {
        return std::regex_match(message, m, std::regex(pattern));
    };
    std::string commands;
    for (const CLI::App *sub : app.get_subcommands({}))
        commands += (commands.empty() ? "" : ", ") + sub->get_name();
    if (is("A subcommand is required"))
        return words.empty() ? "no command given (one of " + commands + ")"
                             : "unknown command '" + words[0] + "' (one of " +
                                   commands + ")";
    if (is("The following arguments? (?:was|were) not expected: (.*)"))
        return (m[1].str()[0] == '-' ? "unknown option '"
                                     : "unexpected argument '") +
               m[1].str() + "'";
    if (is("(\\S+): \\d+ required \\S+ missing"))
        return m[1].str() + " needs a value";
    if (is("(\\S+) is required")) return "missing " + m[1].str();
    if (is("(.+): At least (\\d+) required but received (\\d+)"))
        return "expected " + m[1].str() + " (" + m[2].str() + " values), got " +
               m[3].str();
    if (is("(\\S+): At Most (\\d+) required but received (\\d+)"))
        return m[1].str() + " given more than once";
    if (is("(\\S+): (.*) not in \\{(.*)\\}")) {
        std::string choices;
        for (char c : m[3].str())
            choices += c == ',' ? std::string(", ") : std::string(1, c);
        return m[1].str() + " '" + m[2].str() + "' is not one of " + choices;
    }
    if (is("Could not convert: (\\S+) = (.*)"))
        return m[1].str() + " '" + m[2].str() + "' is not valid";
    return "the command line could not be read";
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
    core_arguments_not_subcommands(app, argc, argv);
    const front_end::Parsed parsed =
        front_end::parse_command_line(app, argc, argv);
    if (!parsed.error.empty()) {
        // The command and subcommand parsed so far, for the message.
        for (CLI::App *at = &app; !at->get_subcommands().empty();) {
            at = at->get_subcommands().back();
            cli.command += (cli.command.empty() ? "" : " ") + at->get_name();
        }
        cli.json = asked(argc, argv, "-j", "--json");
        // watch writes JSON lines: its error documents are one line.
        cli.json_lines = cli.command == "watch";
        cli.quiet = quiet = asked(argc, argv, "-q", "--quiet");
        const std::string hint = " (try 'swmgmt --help')";
        std::string message = parsed.error;
        if (message.size() >= hint.size() &&
            message.compare(message.size() - hint.size(), hint.size(), hint) ==
                0)
            message.resize(message.size() - hint.size());
        message = own_wording(message, words_of(app, argc, argv), app);
        if (!cli.command.empty()) message = cli.command + ": " + message;
        return cli.usage_error(message + hint);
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
