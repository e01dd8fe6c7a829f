// dir, supervisor, switchover: the system manager's answers.

#include <CLI/CLI.hpp>
#include <string>

#include "commands.h"
#include "common/supervisor_state.h"
#include "sysmgrcmi.h"
#include "toolbox/number.h"

namespace swmgmt {
namespace {

int run_dir(const Cli &cli, const std::string &index_text,
            const std::string &request_text) {
    uint32_t index = 0, request = 0;
    if (!sysmgrcmi::parse_u32(index_text, index))
        return cli.usage_error("dir: INDEX '" + index_text +
                               "' is not a number");
    // REQUEST is optional: an empty string skips the parse and request keeps its 0, while INDEX
    // has no such way out.
    if (!request_text.empty() && !sysmgrcmi::parse_u32(request_text, request))
        return cli.usage_error("dir: REQUEST '" + request_text +
                               "' is not a number");
    // The call answers with a path or null and gives no result code, so the failure message can
    // only offer both causes.
    const char *path = sysmgrcmi_dir_get(cli.handle, index, request);
    if (path == nullptr)
        return cli.failure("dir: directory " + std::to_string(index) +
                           " is not available (unknown or withheld)");
    Report r{"dir", {}, {}, {}, false};
    r.fields.push_back({"index", Value::number(index)});
    r.fields.push_back({"path", Value::text(path)});
    return cli.answer(r);
}

// The named states as the help shows them: "0 none, 5 active, ...".
std::string state_names_text() {
    // The separator goes in front of each entry but the first, told by text still being empty, so
    // none trails at the end.
    std::string text;
    for (const front_end::SupervisorStateName &s :
         front_end::kSupervisorStateNames)
        text +=
            (text.empty() ? "" : ", ") + std::to_string(s.state) + " " + s.name;
    return text;
}

// A state as the number scripts read and, beside it, its name.
void put_state(Report &r, const std::string &key, uint32_t state) {
    r.fields.push_back({key, Value::number(state)});
    // A state without a name still gets its "_name" field, as null, so the report has the same
    // keys whatever the state: "state" is followed by "state_name" either way.
    const char *name = front_end::supervisor_state_name(state);
    r.fields.push_back(
        {key + "_name", name != nullptr ? Value::text(name) : Value::null()});
}

// Both queries must succeed before the report is begun, so a failure of the second prints an error
// and not a report with the state alone. The mode goes out as a bare number; only the two states
// pass through put_state for a name.
int run_supervisor(const Cli &cli) {
    uint32_t state = 0, out1 = 0, out2 = 0;
    uint32_t rc = sysmgrcmi_supstate_get(cli.handle, &state);
    if (rc != 0) return cli.result_error("supervisor state", rc);
    rc = sysmgrcmi_redundancy_mode_get(cli.handle, &out1, &out2);
    if (rc != 0) return cli.result_error("redundancy", rc);
    Report r{"supervisor", {}, {}, {}, false};
    put_state(r, "state", state);
    r.fields.push_back({"redundancy_mode", Value::number(out1)});
    put_state(r, "peer_state", out2);
    return cli.answer(r);
}

// Reads args[0] and args[1] without checking the size, relying on the option's expected(2). Both
// values are parsed before anything is sent, so a bad CFG2 leaves the configuration call unmade.
int run_switchover(const Cli &cli, const std::vector<std::string> &args) {
    uint32_t cfg[2];
    for (size_t i = 0; i < 2; ++i)
        if (!sysmgrcmi::parse_u32(args[i], cfg[i]))
            return cli.usage_error("switchover: CFG" + std::to_string(i + 1) +
                                   " '" + args[i] + "' is not a number");
    uint32_t rc = sysmgrcmi_set_swover_cfg(cli.handle, cfg[0], cfg[1]);
    if (rc != 0) return cli.result_error("switchover configuration", rc);
    Report r{"switchover", {}, {}, {}, false};
    r.fields.push_back({"cfg1", Value::number(cfg[0])});
    r.fields.push_back({"cfg2", Value::number(cfg[1])});
    // rc is 0 here, as any other value has returned above.
    r.fields.push_back({"syserr", Value::code(rc)});
    return cli.answer(r);
}

}  // namespace

// Registers each subcommand with the action that runs it. CLI11 fills the bound strings during
// parsing, after this function has returned, so they live in shared pointers that the actions
// capture by value. cli is captured by reference and must outlive the entries in out.
void add_sysmgr_commands(CLI::App &app, Cli &cli, Commands &out) {
    auto dir_args = std::make_shared<std::pair<std::string, std::string>>();
    CLI::App *dir = app.add_subcommand(
        "dir",
        "Prints the path of one of the system manager's directories.\n"
        "INDEX names it (the core directory is 6); REQUEST is sent with the\n"
        "question (default 0).");
    dir->add_option("INDEX", dir_args->first, "the directory's number")
        ->required();
    dir->add_option("REQUEST", dir_args->second, "a number sent with it");
    out.push_back({dir, [&cli, dir_args] {
                       return run_dir(cli, dir_args->first, dir_args->second);
                   }});

    CLI::App *sup = app.add_subcommand(
        "supervisor",
        "Prints the supervisor state and the two redundancy outputs.\n"
        "The outputs are the redundancy mode and the peer supervisor's "
        "state;\neach state is shown as its number and its name (" +
            state_names_text() + ";\nanother state as its number alone).");
    out.push_back({sup, [&cli] { return run_supervisor(cli); }});

    auto cfg = std::make_shared<std::vector<std::string>>();
    CLI::App *sw = app.add_subcommand(
        "switchover",
        "Sends the two switchover configuration values to the system manager.");
    // Exactly two values are accepted, which is what makes the fixed indexing in run_switchover
    // valid; their number format is checked there, not here.
    sw->add_option("CFG1 CFG2", *cfg, "the two values, numbers")
        ->required()
        ->expected(2);
    out.push_back({sw, [&cli, cfg] { return run_switchover(cli, *cfg); }});
}

}  // namespace swmgmt
