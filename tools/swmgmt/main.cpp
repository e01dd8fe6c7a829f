// swmgmt: a management front end of the switch, asking the management
// plane its questions through the sysmgrcmi library.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "commands.h"
#include "common/archive_signatures.h"
#include "common/common_options.h"
#include "common/platform_seam.h"
#include "help_format.h"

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

// How --json asks for JSON: "true" alone (-j, --json), else its value
// (--json=short); "" when not asked.  The value only in the = form, so that
// "swmgmt --json cores" stays --json and a command.
bool set_json_style(Cli &cli, const std::string &style) {
    if (style.empty() || style == "off") {
        cli.json = cli.json_short = false;
        return true;
    }
    if (style != "true" && style != "pretty" && style != "short") return false;
    cli.json = true;
    cli.json_short = style == "short";
    return true;
}

// The same from the words before "--", for a command line that could not
// be parsed (the last --json wins, as when parsed).
void json_style_asked(Cli &cli, int argc, char **argv) {
    std::string style;
    for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; ++i)
        if (strcmp(argv[i], "-j") == 0 || strcmp(argv[i], "--json") == 0)
            style = "true";
        else if (strncmp(argv[i], "--json=", 7) == 0)
            style = argv[i] + 7;
    if (!set_json_style(cli, style)) set_json_style(cli, "");
}

// A command's words below the program: "core info".
std::string command_words(const CLI::App *command) {
    std::string words;
    for (const CLI::App *at = command; at->get_parent() != nullptr;
         at = at->get_parent())
        words = at->get_name() + (words.empty() ? "" : " " + words);
    return words;
}

// CLI11 takes a word such as "-1" for an argument (a negative number) when
// no option of that name is defined.  No argument of swmgmt is negative, so
// a word before "--" that starts with '-' and is no option of the command
// (or of the commands above it, whose options may follow it) is an unknown
// option: "core info -1" names no archive "-1".  The word, or "" when there
// is none.
std::string unknown_numeric_option(const CLI::App &command, int argc,
                                   char **argv) {
    const auto option = [&command](const std::string &name) {
        for (const CLI::App *at = &command; at != nullptr;
             at = at->get_parent())
            if (const CLI::Option *o = at->get_option_no_throw(name)) return o;
        return static_cast<const CLI::Option *>(nullptr);
    };
    for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        const std::string word = argv[i];
        if (word.size() < 2 || word[0] != '-') continue;
        if (word[1] == '-') {
            const CLI::Option *o = option(word);
            if (o != nullptr && o->get_items_expected_min() > 0) ++i;
            continue;
        }
        const CLI::Option *o = option(word.substr(0, 2));
        if (o == nullptr && isdigit(static_cast<unsigned char>(word[1])))
            return word;
        // A short option's value: attached (-m5), or the next word.
        if (o != nullptr && o->get_items_expected_min() > 0 && word.size() == 2)
            ++i;
    }
    return "";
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

// "core MODULE PROCESS INSTANCE" may name a process after one of core's
// subcommands (info, extract, dump, backtrace): when the word after core is
// not one of them, core's own arguments follow, and the subcommands are not
// looked for.
void core_arguments_not_subcommands(CLI::App &app, int argc, char **argv) {
    const std::vector<std::string> words = words_of(app, argc, argv);
    if (words.size() < 2 || words[0] != "core") return;
    for (CLI::App *core : app.get_subcommands(
             [](CLI::App *sub) { return sub->get_name() == "core"; })) {
        const std::vector<CLI::App *> subs = core->get_subcommands({});
        if (std::any_of(subs.begin(), subs.end(), [&](const CLI::App *sub) {
                return sub->get_name() == words[1];
            }))
            return;
        for (CLI::App *sub : subs) sub->disabled();
    }
}

// CLI11's message of a command line it refused, in the tool's own words
// (its message forms of version 2: a message of another form is not shown
// raw but as "the command line could not be read").
std::string own_wording(const std::string &message,
                        const std::vector<std::string> &words,
                        const std::vector<std::string> &extras,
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
    // CLI11 lists the words it could not place last first; the first of
    // them, in the command line's order, is the one to tell.
    if (is("The following arguments? (?:was|were) not expected: (.*)")) {
        const std::string first = extras.empty() ? m[1].str() : extras[0];
        return (first.size() > 1 && first[0] == '-' ? "unknown option '"
                                                    : "unexpected argument '") +
               first + "'";
    }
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
    // Before any command is added: every command inherits it.
    app.formatter(std::make_shared<HelpFormat>());
    app.fallthrough();
    app.require_subcommand(1);
    std::string json_style;
    app.add_flag("-j,--json", json_style,
                 "one JSON document on standard output, with two-space "
                 "indents (pretty, also --json alone) or on one line "
                 "(short); off: none")
        ->option_text("[=short|pretty|off]");
    bool no_pager = false;  // nothing to do: swmgmt never pages
    app.add_flag("--no-pager", no_pager,
                 "accepted, as systemd's tools take it: swmgmt never pages");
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
    const std::string hint = " (try 'swmgmt --help')";
    // A command line refused: the message after the command and
    // subcommand parsed so far, in the tool's own words.
    const auto refuse = [&](std::string message) {
        CLI::App *at = &app;
        while (!at->get_subcommands().empty())
            at = at->get_subcommands().back();
        cli.command = command_words(at);
        json_style_asked(cli, argc, argv);
        // watch writes JSON lines: its error documents are one line.
        if (cli.command == "watch") cli.json_short = cli.json;
        cli.quiet = quiet = asked(argc, argv, "-q", "--quiet");
        if (!cli.command.empty()) message = cli.command + ": " + message;
        return cli.usage_error(message + hint);
    };
    if (!parsed.error.empty()) {
        std::string message = parsed.error;
        if (message.size() >= hint.size() &&
            message.compare(message.size() - hint.size(), hint.size(), hint) ==
                0)
            message.resize(message.size() - hint.size());
        return refuse(own_wording(message, words_of(app, argc, argv),
                                  app.remaining(true), app));
    }
    if (!parsed.read) return parsed.status;
    // The chosen command is the last one parsed (core info after core).
    const Chosen *chosen = nullptr;
    for (const Chosen &c : commands)
        if (c.command->parsed()) chosen = &c;
    if (chosen == nullptr) return cli.usage_error("no command");
    if (const std::string word =
            unknown_numeric_option(*chosen->command, argc, argv);
        !word.empty())
        return refuse("unknown option '" + word + "'");
    cli.command = command_words(chosen->command);
    if (!set_json_style(cli, json_style))
        return cli.usage_error(cli.command + ": --json '" + json_style +
                               "' is not one of short, pretty, off" + hint);
    cli.legend = !no_legend;
    quiet = cli.quiet;
    if (std::string error = front_end::seam::prepare(); !error.empty())
        return cli.usage_error(error);
    return chosen->run();
}

}  // namespace
}  // namespace swmgmt

int main(int argc, char **argv) {
    // The analysis helper that cores and watch start: swmgmt run again by
    // them, never a command of the user's.
    if (argc >= 2 && strcmp(argv[1], "__analyse") == 0)
        return front_end::run_analysis_helper(argc, argv);
    bool quiet = false;
    int status = swmgmt::run(argc, argv, quiet);
    return swmgmt::finish_output(status, quiet);
}
