// swmgmt.so: SWMGMT-MIB served from inside snmpd, loaded with
//     dlmod swmgmt /usr/lib/.../snmp/dlmod/swmgmt.so
// in snmpd.conf: the subagent's tables, scalars and notifications, without
// AgentX between the master and them.  snmpd calls init_swmgmt once it has
// loaded the module and deinit_swmgmt before it unloads it (at shutdown,
// or when UCD-DLMOD-MIB unloads it), which unregisters and frees it all.
//
// What the subagent reads from its command line, the module reads from
// snmpd's environment, with the same checks, an empty value included:
// SWMGMT_LOCAL_WWN (required), SWMGMT_HANDLE, SWMGMT_POLL_INTERVAL,
// SWMGMT_NOTIFY_LIMIT, SWMGMT_ANALYSER, SWMGMT_SIGNATURE_CACHE,
// SWMGMT_SYMBOLS, and the platform's own (SWMGMT_SWITCH for the
// simulated one, which swmgmt reads too).  A value that does not pass is
// logged, and the module serves nothing.

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/common_options.h"
#include "mib_options.h"

namespace agentx {
namespace {

const char kModule[] = "swmgmt";

// Each option and the variable it is read from.
const struct {
    const char *option, *variable;
} kVariables[] = {
    {"--handle", "SWMGMT_HANDLE"},
    {"--local-wwn", "SWMGMT_LOCAL_WWN"},
    {"--poll-interval", "SWMGMT_POLL_INTERVAL"},
    {"--notify-limit", "SWMGMT_NOTIFY_LIMIT"},
    {"--analyser", "SWMGMT_ANALYSER"},
    {"--signature-cache", "SWMGMT_SIGNATURE_CACHE"},
    {"--symbols", "SWMGMT_SYMBOLS"},
};

std::unique_ptr<RegisteredMib> served;

// The options from the environment: "" or what is wrong with them.  Each
// variable that is set, empty or not, is its option on a command line
// parsed as the subagent's own: an empty value is refused as the command
// line refuses an empty argument (CLI11's own reading of the environment
// would take an empty variable for an unset one).
std::string read_environment(MibOptions &o) {
    CLI::App app{"", kModule};
    std::string wwn_text;
    front_end::add_common_options(app, "", o.handle);
    add_local_wwn_option(app, wwn_text);
    add_notify_options(app, o.notify);
    add_signature_options(app, o.signatures);
    std::vector<std::string> words = {kModule};
    for (const auto &v : kVariables) {
        const char *value = getenv(v.variable);
        if (value == nullptr) continue;
        // OPTION=VALUE, so that a value starting with '-' stays a value;
        // an empty one as its own word, as a command line passes ''.
        if (*value != '\0') {
            words.push_back(std::string(v.option) + "=" + value);
        } else {
            words.emplace_back(v.option);
            words.emplace_back();
        }
    }
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const front_end::Parsed parsed = front_end::parse_command_line(
        app, static_cast<int>(words.size()), argv.data());
    if (!parsed.read) {
        // Without the pointer to --help, which the module has not.
        std::string error = parsed.error;
        const size_t hint = error.rfind(" (try '");
        if (hint != std::string::npos) error.erase(hint);
        return error.empty() ? "bad options" : error;
    }
    return finish_options(wwn_text, o);
}

void init() {
    MibOptions o;
    if (std::string error = read_environment(o); !error.empty()) {
        snmp_log(LOG_ERR, "%s: not serving SWMGMT-MIB: %s\n", kModule,
                 error.c_str());
        return;
    }
    served = RegisteredMib::register_all(o);
    if (served == nullptr) {
        snmp_log(LOG_ERR, "%s: registering SWMGMT-MIB failed\n", kModule);
        return;
    }
    Notifier::send_from_master();
    served->notifier().start();
    served->signatures().start();
    snmp_log(LOG_INFO, "%s: serving SWMGMT-MIB\n", kModule);
}

}  // namespace
}  // namespace agentx

extern "C" {

// Net-SNMP's dlmod looks these up by the module's name.
__attribute__((visibility("default"))) void init_swmgmt(void);
__attribute__((visibility("default"))) void deinit_swmgmt(void);

void init_swmgmt(void) {
    if (!agentx::guarded("init_swmgmt", agentx::init)) agentx::served.reset();
}

void deinit_swmgmt(void) {
    (void)agentx::guarded("deinit_swmgmt", [] { agentx::served.reset(); });
}

}  // extern "C"
