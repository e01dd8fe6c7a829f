// swmgmt-agentx: an AgentX subagent that serves the switch's management
// plane (mibs/SWMGMT-MIB.txt) to the SNMP master agent, asking every
// question through the sysmgrcmi library.

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <string>

#include "common/common_options.h"
#include "daemon/daemon.h"
#include "daemon/static_copy.h"
#include "mib_options.h"

namespace agentx {
namespace {

const char kProgram[] = "swmgmt-agentx";

const char kDescription[] =
    "Serves SWMGMT-MIB to the SNMP master agent over AgentX: the supervisor\n"
    "scalars and directories, the core archive table and the fabric copy\n"
    "status table.  Pings the master every second, registers again after\n"
    "the master restarts, and exits 0 on SIGTERM or SIGINT.  Keeps no\n"
    "Net-SNMP persistent state unless --persistent-dir is given.\n"
    "Exit status: 0 stopped by a signal, 1 the agent could not start or\n"
    "the pid file could not be written, 2 bad arguments.";

constexpr int kExitContinue = -1;  // the options are read: serve
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct Options {
    std::string socket;
    MibOptions mib;
    DaemonOptions daemon;
    front_end::events::SyslogNotices syslog;
};

volatile sig_atomic_t stop_requested = 0;

void on_signal(int) {
    stop_requested = 1;
}

int usage_error(const std::string &what) {
    fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
    return kExitUsage;
}

// Reads the command line and readies the platform: kExitContinue, or the
// exit status (0 after --help or --version).
int parse_options(int argc, char **argv, Options &o) {
    CLI::App app{kDescription, kProgram};
    std::string wwn_text;
    front_end::add_common_options(app, "this text", o.mib.handle);
    app.add_option("-x", o.socket,
                   "the master's AgentX socket (unix path or address)")
        ->required()
        ->type_name("SOCKET");
    add_local_wwn_option(app, wwn_text);
    add_daemon_options(app, o.daemon);
    add_notify_options(app, o.mib.notify);
    add_signature_options(app, o.mib.signatures);
    std::string syslog_target;
    CLI::Option *syslog_option =
        app.add_option("--syslog", syslog_target,
                       "each event notified also as an RFC 5424 message to "
                       "TARGET, as swmgmt watch --syslog sends it: /dev/log "
                       "(the default), another unix datagram socket, or "
                       "udp:HOST:PORT")
            ->expected(0, 1)
            ->type_name("TARGET");
    add_static_copy_option(app);
    const front_end::Parsed parsed =
        front_end::parse_command_line(app, argc, argv);
    if (!parsed.error.empty()) return usage_error(parsed.error);
    if (!parsed.read) return parsed.status;
    if (std::string error = finish_options(wwn_text, o.mib); !error.empty())
        return usage_error(error);
    if (syslog_option->count() > 0) {
        std::string error;
        if (!o.syslog.open(syslog_target, kProgram, error))
            return usage_error("--syslog '" + syslog_target + "': " + error);
        o.mib.notify.syslog = &o.syslog;
    }
    return kExitContinue;
}

void handle_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the wait for requests ends on a signal
    (void)sigaction(SIGTERM, &sa, nullptr);
    (void)sigaction(SIGINT, &sa, nullptr);
    // A write to a master that dropped the session (the close sent at
    // shutdown, say) fails with EPIPE rather than killing the subagent.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    (void)sigaction(SIGPIPE, &ignore, nullptr);
}

// Starts Net-SNMP's agent library as a subagent of the master at socket.
bool start_subagent(const std::string &socket) {
    (void)netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID,
                                 NETSNMP_DS_AGENT_ROLE, 1);
    (void)netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID,
                                NETSNMP_DS_AGENT_X_SOCKET, socket.c_str());
    if (init_agent(kProgram) != 0) return false;
    // init_agent sets the ping interval to its default: set it after.
    (void)netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID,
                             NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, 1);
    return true;
}

int run(int argc, char **argv) {
    Options o;
    if (int status = parse_options(argc, argv, o); status != kExitContinue)
        return status;
    handle_stop_signals();
    if (std::string error = apply_daemon_options(o.daemon); !error.empty())
        return usage_error(error);
    MasterWatch master(o.socket);
    master.start();
    Notifier::follow_session();
    if (!start_subagent(o.socket)) {
        snmp_log(LOG_ERR, "%s: the agent library does not start\n", kProgram);
        return kExitFailed;
    }
    // Serves for as long as the process: its registrations go with it.
    RegisteredMib *mib = RegisteredMib::register_all(o.mib).release();
    if (mib == nullptr ||
        !register_static_copies(mib->cores(), mib->fabric())) {
        snmp_log(LOG_ERR, "%s: registering the MIB failed\n", kProgram);
        snmp_shutdown(kProgram);
        return kExitFailed;
    }
    init_snmp(kProgram);
    mib->notifier().start();
    mib->signatures().start();
    master.report();
    PidFile pid_file;
    if (!o.daemon.pid_file.empty()) {
        if (std::string error = pid_file.write(o.daemon.pid_file);
            !error.empty()) {
            snmp_log(LOG_ERR, "%s: cannot write the pid file %s\n", kProgram,
                     error.c_str());
            snmp_shutdown(kProgram);
            return kExitFailed;
        }
    }

    while (!stop_requested) {
        (void)agent_check_and_process(1);
        master.report();
    }

    snmp_log(LOG_INFO, "%s stopping\n", kProgram);
    // What is still to be notified goes with the process.
    mib->notifier().stop();
    snmp_shutdown(kProgram);
    return 0;
}

}  // namespace
}  // namespace agentx

int main(int argc, char **argv) {
    return agentx::run(argc, argv);
}
