/*
 * Builds the help text of the program and its commands from what CLI11 holds about their options,
 * positionals and subcommands. make_help puts the page together: form gives the usage line, and
 * commands calls form again for each subcommand it lists. The one shared state is usages_, filled
 * through set_usage while commands are added and only read while help is made; an entry there
 * replaces the arguments form would derive.
 */
#include "help_format.h"

#include <vector>

namespace swmgmt {
namespace {

constexpr size_t kWidth = 79;   // columns of a line
constexpr size_t kColumn = 26;  // where an option's description starts

// The words of text after a line already `used` columns long, wrapped at
// kWidth, each further line indented by `indent` columns.
std::string wrapped(const std::string &text, size_t used, size_t indent) {
    std::string out;
    size_t at = 0, column = used;
    bool first = true;
    while (at < text.size()) {
        // The last word has no space after it: find gives npos, min cuts that to the text's end,
        // and at then passes the end, which stops the loop.
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        // The 1 is the joining space: at column 70 a word of 8 still fits (79), one of 9 moves
        // down. The first word is never moved, however long.
        if (!first && column + 1 + word.size() > kWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
    }
    return out;
}

// The command's words below the program ("core info"), or the program's
// name for the program.
std::string words_of(const CLI::App *app) {
    std::string words;
    // Stops at the app without a parent, so the program's own name stays out; each parent goes in
    // front: "info", then "core info".
    for (const CLI::App *at = app; at->get_parent() != nullptr;
         at = at->get_parent())
        words = at->get_name() + (words.empty() ? "" : " " + words);
    return words.empty() ? app->get_name() : words;
}

const CLI::App *program_of(const CLI::App *app) {
    while (app->get_parent() != nullptr) app = app->get_parent();
    return app;
}

std::vector<const CLI::App *> subcommands_of(const CLI::App *app) {
    return app->get_subcommands([](const CLI::App *sub) {
        // Nameless subcommands are CLI11's option groups, not commands a user can type.
        return !sub->get_disabled() && !sub->get_name().empty();
    });
}

bool shown(const CLI::Option *o) {
    // An empty group is CLI11's way to hide an option from help.
    return !o->get_group().empty();
}

// What an option takes, as its name is followed: " NUMBER", "[=TARGET]"
// for an optional value, nothing for a flag.
std::string value_text(const CLI::Option *o) {
    // A text set by hand wins over the derived forms, as --json's "[=short|pretty|off]" does.
    if (!o->get_option_text().empty()) return o->get_option_text();
    if (o->get_expected_max() == 0) return "";  // a flag
    if (o->get_expected_min() == 0) return "[=" + o->get_type_name() + "]";
    return " " + o->get_type_name();
}

// "-m, --module NUMBER", "    --pid PID".
std::string option_text(const CLI::Option *o) {
    std::string names;
    for (const std::string &s : o->get_snames())
        names += (names.empty() ? "-" : ", -") + s;
    // Without a short name, four spaces stand where "-m, " would, so the long names line up.
    for (const std::string &l : o->get_lnames())
        names += (names.empty() ? "    --" : ", --") + l;
    return names + value_text(o);
}

// The shortest name of a required option and its value: "-o DIR".
std::string required_text(const CLI::Option *o) {
    const std::string name = o->get_snames().empty()
                                 ? "--" + o->get_lnames().front()
                                 : "-" + o->get_snames().front();
    return name + value_text(o);
}

std::string summary_of(const CLI::App *app) {
    const std::string &d = app->get_description();
    return d.substr(0, d.find('\n'));
}

}  // namespace

void HelpFormat::usage(const CLI::App *command, std::string arguments) {
    usages_[command] = std::move(arguments);
}

void set_usage(CLI::App &command, std::string arguments) {
    // The cast holds only while the command's formatter is a HelpFormat, so that must be set on
    // the program before commands are added.
    static_cast<HelpFormat &>(*command.get_formatter())
        .usage(&command, std::move(arguments));
}

std::string HelpFormat::form(const CLI::App *app) const {
    std::string text = words_of(app);
    // The set text stands for everything after the words, so it must bring its own "[OPTIONS]" if
    // wanted.
    if (const auto u = usages_.find(app); u != usages_.end())
        return text + " " + u->second;
    const std::vector<const CLI::Option *> options =
        app->get_options([app](const CLI::Option *o) {
            // Left out so that --help alone does not make the line say [OPTIONS].
            return shown(o) && o != app->get_help_ptr();
        });
    bool optional_options = false;
    std::string positionals, required;
    for (const CLI::Option *o : options) {
        if (o->get_positional())
            positionals += o->get_required() ? " " + o->get_name()
                                             : " [" + o->get_name() + "]";
        else if (o->get_required())
            required += " " + required_text(o);
        else
            optional_options = true;
    }
    if (optional_options) text += " [OPTIONS]";
    text += positionals + required;
    if (app->get_require_subcommand_min() > 0) text += " COMMAND [ARGS]";
    return text;
}

std::string HelpFormat::commands(const CLI::App *app, bool all) const {
    std::string out;
    for (const CLI::App *sub : subcommands_of(app)) {
        out += "  " + form(sub) + "\n      " + wrapped(summary_of(sub), 6, 6) +
               "\n";
        // A command's subcommands follow it directly at the same indent; form spells out their
        // full words.
        if (all) out += commands(sub, true);
    }
    return out;
}

std::string HelpFormat::make_help(const CLI::App *app, std::string,
                                  CLI::AppFormatMode) const {
    const bool program = app->get_parent() == nullptr;
    const std::string name = program_of(app)->get_name();
    std::string out =
        "Usage: " + (program ? form(app) : name + " " + form(app)) + "\n";
    const std::vector<const CLI::App *> subs = subcommands_of(app);
    // The second usage line is indented by 7, the length of "Usage: ".
    if (!program && !subs.empty())
        out +=
            std::string(7, ' ') + name + " " + words_of(app) + " COMMAND ...\n";
    // Not wrapped: the description keeps its own line breaks.
    out += "\n" + app->get_description() + "\n";

    std::string arguments, options;
    for (const CLI::Option *o : app->get_options(shown)) {
        std::string description = o->get_description();
        if (!o->get_envname().empty())
            description += " (also " + o->get_envname() + ")";
        const std::string left =
            "  " + (o->get_positional() ? o->get_name() : option_text(o));
        std::string line = left;
        // At least two spaces must part the columns: a left side of 24 still shares the line, one
        // of 25 puts the description on the next.
        if (left.size() + 2 > kColumn)
            line += "\n" + std::string(kColumn, ' ');
        else
            line += std::string(kColumn - left.size(), ' ');
        line += wrapped(description, kColumn, kColumn) + "\n";
        (o->get_positional() ? arguments : options) += line;
    }
    if (!arguments.empty()) out += "\nArguments:\n" + arguments;
    if (!options.empty()) out += "\nOptions:\n" + options;
    if (!subs.empty()) out += "\nCommands:\n" + commands(app, program);
    return out;
}

}  // namespace swmgmt
