// dir, supervisor, switchover: the system manager's answers.

#include <string>

#include "cli.h"
#include "sysmgrcmi.h"

namespace swmgmt {
namespace {

int run_dir(const Cli &cli, const std::vector<std::string> &args) {
    if (args.empty() || args.size() > 2)
        return cli.usage_error("dir: expected INDEX [REQUEST]");
    uint32_t index = 0, request = 0;
    if (!parse_u32(args[0], index))
        return cli.usage_error("dir: INDEX '" + args[0] + "' is not a number");
    if (args.size() == 2 && !parse_u32(args[1], request))
        return cli.usage_error("dir: REQUEST '" + args[1] +
                               "' is not a number");
    const char *path = sysmgrcmi_dir_get(cli.handle, index, request);
    if (path == nullptr)
        return cli.failure("dir: directory " + std::to_string(index) +
                           " is not available (unknown or withheld)");
    Report r{"dir", {}, {}, {}, false};
    r.fields.push_back({"index", Value::number(index)});
    r.fields.push_back({"path", Value::text(path)});
    return cli.answer(r);
}

int run_supervisor(const Cli &cli, const std::vector<std::string> &args) {
    if (!args.empty()) return cli.usage_error("supervisor: takes no arguments");
    uint32_t state = 0, out1 = 0, out2 = 0;
    uint32_t rc = sysmgrcmi_supstate_get(cli.handle, &state);
    if (rc != 0) return cli.result_error("supervisor state", rc);
    rc = sysmgrcmi_redundancy_mode_get(cli.handle, &out1, &out2);
    if (rc != 0) return cli.result_error("redundancy", rc);
    Report r{"supervisor", {}, {}, {}, false};
    r.fields.push_back({"state", Value::number(state)});
    r.fields.push_back({"redundancy_mode", Value::number(out1)});
    r.fields.push_back({"peer_state", Value::number(out2)});
    return cli.answer(r);
}

int run_switchover(const Cli &cli, const std::vector<std::string> &args) {
    if (args.size() != 2)
        return cli.usage_error("switchover: expected CFG1 CFG2");
    uint32_t cfg[2];
    for (size_t i = 0; i < 2; ++i)
        if (!parse_u32(args[i], cfg[i]))
            return cli.usage_error("switchover: CFG" + std::to_string(i + 1) +
                                   " '" + args[i] + "' is not a number");
    uint32_t rc = sysmgrcmi_set_swover_cfg(cli.handle, cfg[0], cfg[1]);
    if (rc != 0) return cli.result_error("switchover configuration", rc);
    Report r{"switchover", {}, {}, {}, false};
    r.fields.push_back({"cfg1", Value::number(cfg[0])});
    r.fields.push_back({"cfg2", Value::number(cfg[1])});
    r.fields.push_back({"result", Value::text("SUCCESS")});
    return cli.answer(r);
}

}  // namespace

const Command kSysmgrCommands[3] = {
    {"dir", "dir INDEX [REQUEST]",
     "Prints the path of the system manager's directory INDEX (the core\n"
     "directory is 6). REQUEST is sent with the question (default 0).\n",
     run_dir},
    {"supervisor", "supervisor",
     "Prints the supervisor state and the two redundancy outputs (the\n"
     "redundancy mode and the peer supervisor's state, 0 without a peer).\n",
     run_supervisor},
    {"switchover", "switchover CFG1 CFG2",
     "Sends the two switchover configuration values to the system manager.\n",
     run_switchover},
};

}  // namespace swmgmt
