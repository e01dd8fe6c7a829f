// What makes swmgmt-agentx a well-behaved daemon: Net-SNMP's logging
// options (-L), its persistent state kept only where asked
// (--persistent-dir), a pid file, and the master's connection watched and
// told in the log.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace agentx {

struct DaemonOptions {
    std::vector<std::string> log;  // each -L, as snmp_log_options reads it
    std::string persistent_dir;    // empty: no persistent state at all
    std::string pid_file;
};

void add_daemon_options(CLI::App &app, DaemonOptions &o);

// Sets up logging and persistence, before the agent library starts: an
// empty text, or what is wrong with the options.
std::string apply_daemon_options(const DaemonOptions &o);

// A pid file: written by write(), removed when the owner goes.
class PidFile {
public:
    PidFile() = default;
    ~PidFile();
    PidFile(const PidFile &) = delete;
    PidFile &operator=(const PidFile &) = delete;

    // Writes this process's id into path: an empty text, or why not.
    std::string write(const std::string &path);

private:
    std::string path_;
};

// Follows the AgentX session with the master (Net-SNMP's index start and
// stop callbacks) and logs each change once: "serving" once the session is
// open and the MIB registered, a connection that fails with its reason
// (the socket and the errno text), a master that went away.
class MasterWatch {
public:
    explicit MasterWatch(std::string socket);
    ~MasterWatch();
    MasterWatch(const MasterWatch &) = delete;
    MasterWatch &operator=(const MasterWatch &) = delete;

    // Registers the callbacks: before the agent library opens the session.
    void start();
    // Logs what changed since the last call; called after each round of
    // the agent's main loop.
    void report();

private:
    static int on_session(int major, int minor, void *server, void *client);

    std::string socket_;
    bool connected_ = false;
    bool reported_connected_ = false;
    std::string reported_failure_;
    long long last_probe_ms_ = -1;
};

}  // namespace agentx
