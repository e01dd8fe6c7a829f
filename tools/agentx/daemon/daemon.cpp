#include "daemon/daemon.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "plumbing/mib_table.h"
#include "plumbing/net_snmp.h"

#include <net-snmp/agent/agent_callbacks.h>
#include "toolbox/ownership.h"

namespace agentx {
namespace {

// Beneath a device, where no folder can ever be made.
const char kNoPersistentDir[] = "/dev/null/swmgmt-agentx";

// The watch the session callbacks report to (Net-SNMP frees a callback's
// client argument at shutdown, so none is given).
MasterWatch *watching = nullptr;

long long monotonic_ms() {
    timespec t{};
    (void)clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Why a connection to the master's socket fails now, for a unix socket
// ("/path" or "unix:/path"), or "" when it does not (or the transport is
// another one: then the library's own reason is all there is).
std::string connect_failure(const std::string &socket) {
    std::string path = socket;
    if (path.rfind("unix:", 0) == 0) path.erase(0, 5);
    if (path.empty() || path[0] != '/') return "";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return "the socket path is too long";
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    sysmgrcmi::ScopedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return strerror(errno);
    if (connect(fd.get(), reinterpret_cast<const sockaddr *>(&address),
                sizeof address) != 0)
        return strerror(errno);
    return "";
}

}  // namespace

void add_daemon_options(CLI::App &app, DaemonOptions &o) {
    // Each -L is one of Net-SNMP's logging options, its value in the same
    // word or the next: -Le, -Lf FILE, -Ls daemon, ...  Read one occurrence
    // at a time, so that several -L keep their own values.
    app.add_option(
           "-L",
           [&o](const CLI::results_t &values) {
               std::string spec;
               for (const std::string &v : values)
                   spec += (spec.empty() ? "" : " ") + v;
               o.log.push_back(spec);
               return true;
           },
           "log as snmpd does: e standard error, o standard output, n "
           "nowhere, f FILE a file, s FACILITY syslog (daemon, local0 ...); "
           "E, O, F, S with a priority first (default: -Le)")
        ->type_name("WHERE [ARG]")
        ->expected(1, 2)
        ->trigger_on_parse();
    app.add_option("--persistent-dir", o.persistent_dir,
                   "keep Net-SNMP's persistent state (engine boots, ...) in "
                   "DIR; without it none is read or written")
        ->type_name("DIR")
        ->check(CLI::Validator(CLI::ExistingDirectory).description(""));
    app.add_option("--pid-file", o.pid_file,
                   "write the process id into FILE once the MIB is "
                   "registered; removed on exit")
        ->type_name("FILE");
}

std::string apply_daemon_options(const DaemonOptions &o) {
    // The subagent names its objects by number and reads no MIB module:
    // without MIBS, the library's default list would be loaded and every
    // module missing from the host reported.
    (void)setenv("MIBS", "", 0);
    if (o.log.empty()) snmp_enable_stderrlog();
    for (const std::string &spec : o.log) {
        std::string copy = spec;  // snmp_log_options takes a char *
        if (snmp_log_options(copy.data(), 0, nullptr) < 0)
            return "-L " + spec + ": not a logging option (see --help)";
    }
    if (o.persistent_dir.empty()) {
        // No state read from or written to Net-SNMP's persistent folder
        // (/var/lib/snmp, SNMP_PERSISTENT_DIR): engine boots and the
        // certificate indexes are not this subagent's to keep.
        (void)netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID,
                                     NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
        (void)netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID,
                                     NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        (void)netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID,
                                     NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        // The certificate index folder is made in the persistent folder
        // whatever the flags say: a folder that cannot be made keeps it
        // from being anywhere.
        set_persistent_directory(kNoPersistentDir);
    } else {
        set_persistent_directory(o.persistent_dir.c_str());
    }
    return "";
}

PidFile::~PidFile() {
    if (!path_.empty()) (void)unlink(path_.c_str());
}

std::string PidFile::write(const std::string &path) {
    sysmgrcmi::ScopedFd fd(
        open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) return path + ": " + strerror(errno);
    const std::string text = std::to_string(getpid()) + "\n";
    const ssize_t n = ::write(fd.get(), text.data(), text.size());
    if (n != static_cast<ssize_t>(text.size()) || close(fd.release()) != 0) {
        const std::string why = n < 0 ? strerror(errno) : "cut short";
        (void)unlink(path.c_str());
        return path + ": " + why;
    }
    path_ = path;
    return "";
}

MasterWatch::MasterWatch(std::string socket) : socket_(std::move(socket)) {}

MasterWatch::~MasterWatch() {
    if (watching == this) watching = nullptr;
}

void MasterWatch::start() {
    // The library's own warning has no reason, and comes every second: the
    // watch says it once, with the reason.
    (void)netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID,
                                 NETSNMP_DS_AGENT_NO_CONNECTION_WARNINGS, 1);
    watching = this;
    follow_agentx_session(on_session);
}

int MasterWatch::on_session(int, int minor, void *, void *) {
    if (watching != nullptr)
        watching->connected_ = minor == SNMPD_CALLBACK_INDEX_START;
    return SNMPERR_SUCCESS;
}

void MasterWatch::report() {
    if (connected_) {
        if (!reported_connected_)
            snmp_log(LOG_INFO, "serving SWMGMT-MIB to the master at %s\n",
                     socket_.c_str());
        reported_connected_ = true;
        reported_failure_.clear();
        return;
    }
    if (reported_connected_) {
        snmp_log(LOG_WARNING,
                 "lost the master at %s; connecting again every second\n",
                 socket_.c_str());
        reported_connected_ = false;
    }
    // While the session is down the library tries again every second; the
    // reason is looked up as often and told when it changes.
    const long long now = monotonic_ms();
    if (last_probe_ms_ >= 0 && now - last_probe_ms_ < 1000) return;
    last_probe_ms_ = now;
    // A socket that takes the connection: the library's next try will.
    const std::string why = connect_failure(socket_);
    if (why.empty() || why == reported_failure_) return;
    snmp_log(LOG_WARNING,
             "cannot connect to the master at %s: %s; trying again every "
             "second\n",
             socket_.c_str(), why.c_str());
    reported_failure_ = why;
}

}  // namespace agentx
