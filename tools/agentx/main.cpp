// swmgmt-agentx: an AgentX subagent that serves the switch's management
// plane (mibs/SWMGMT-MIB.txt) to the SNMP master agent, asking every
// question through the sysmgrcmi library.

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "core_table.h"
#include "fabric_table.h"
#include "oids.h"
#include "platform_setup.h"
#include "static_table.h"
#include "supervisor_objects.h"

namespace agentx {
namespace {

const char kUsage[] =
    "usage: swmgmt-agentx -x SOCKET --local-wwn WWN [--switch FILE]\n"
    "                     [--handle N] [--static-copy]\n"
    "\n"
    "Serves SWMGMT-MIB to the SNMP master agent over AgentX: the supervisor\n"
    "scalars and directories, the core archive table and the fabric copy\n"
    "status table.  Pings the master every second, registers again after\n"
    "the master restarts, and exits 0 on SIGTERM or SIGINT.\n"
    "\n"
    "  -x SOCKET        the master's AgentX socket (unix path or address)\n"
    "  --local-wwn WWN  this switch's WWN (20:00:00:0d:ec:01:02:03 or 0x...)\n"
    "  --switch FILE    the simulated switch's description (development\n"
    "                   host only)\n"
    "  --handle N       destination handle of the questions (default 1)\n"
    "  --static-copy    also serve in-memory copies of the two tables, taken\n"
    "                   at start, under swmgmtMIB.99 (for the benchmark)\n";

volatile sig_atomic_t stop_requested = 0;

void on_signal(int) {
    stop_requested = 1;
}

bool parse_u32(const char *text, uint32_t *out) {
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFull ||
        text[0] == '-')
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool parse_wwn(const std::string &text, uint64_t *out) {
    uint64_t v = 0;
    if (text.size() == 23) {
        for (size_t i = 0; i < 8; ++i) {
            const std::string pair = text.substr(i * 3, 2);
            if ((i < 7 && text[i * 3 + 2] != ':') ||
                !isxdigit(static_cast<unsigned char>(pair[0])) ||
                !isxdigit(static_cast<unsigned char>(pair[1])))
                return false;
            v = (v << 8) | strtoul(pair.c_str(), nullptr, 16);
        }
    } else if (text.size() > 2 && text.size() <= 18 && text[0] == '0' &&
               (text[1] == 'x' || text[1] == 'X')) {
        for (size_t i = 2; i < text.size(); ++i)
            if (!isxdigit(static_cast<unsigned char>(text[i]))) return false;
        v = strtoull(text.c_str(), nullptr, 16);
    } else {
        return false;
    }
    *out = v;
    return v != 0;
}

int usage_error(const std::string &what) {
    fprintf(stderr, "swmgmt-agentx: %s\n%s", what.c_str(), kUsage);
    return 2;
}

template <typename T, typename... A>
T *keep(A &&...args) {
    // The sources live as long as their registrations: the process.
    return new T(std::forward<A>(args)...);
}

// A table's status scalar (its code, or its state), refreshed first.
template <typename Source>
struct StatusScalar : ScalarSource {
    Source *s;
    bool code;
    StatusScalar(Source *src, bool c) : s(src), code(c) {}
    bool value(Value *v) override {
        s->refresh();
        *v = code ? Value::unsigned32(s->status_code())
                  : Value::integer32(s->status());
        return true;
    }
};
using CoreScalar = StatusScalar<CoreSource>;
using FabricScalar = StatusScalar<FabricSource>;

bool register_all(uint32_t handle, uint64_t local_wwn, bool static_copy) {
    auto *cores = keep<CoreSource>(handle);
    auto *fabric = keep<FabricSource>(local_wwn);
    bool ok = register_scalar(
                  "supState", kSupState,
                  keep<SupervisorScalar>(handle, SupervisorScalar::kState)) &&
              register_scalar("supRedundancyMode", kSupRedundancyMode,
                              keep<SupervisorScalar>(
                                  handle, SupervisorScalar::kRedundancyMode)) &&
              register_scalar("supPeerState", kSupPeerState,
                              keep<SupervisorScalar>(
                                  handle, SupervisorScalar::kPeerState)) &&
              register_table("dirTable", kDirTable, kDirFirstColumn,
                             kDirLastColumn, keep<DirectorySource>(handle)) &&
              register_scalar("coreStatus", kCoreStatus,
                              keep<CoreScalar>(cores, false)) &&
              register_scalar("coreStatusCode", kCoreStatusCode,
                              keep<CoreScalar>(cores, true)) &&
              register_table("coreTable", kCoreTable, kCoreFirstColumn,
                             kCoreLastColumn, cores) &&
              register_scalar("fabricStatus", kFabricStatus,
                              keep<FabricScalar>(fabric, false)) &&
              register_scalar("fabricStatusCode", kFabricStatusCode,
                              keep<FabricScalar>(fabric, true)) &&
              register_table("fabricTable", kFabricTable, kFabricFirstColumn,
                             kFabricLastColumn, fabric);
    if (ok && static_copy) {
        auto *core_copy = keep<StaticSource>(cores);
        auto *fabric_copy = keep<StaticSource>(fabric);
        snmp_log(LOG_INFO, "static copies: %zu core rows, %zu fabric rows\n",
                 core_copy->size(), fabric_copy->size());
        ok = register_table("coreTableCopy", kStaticCoreTable, kCoreFirstColumn,
                            kCoreLastColumn, core_copy) &&
             register_table("fabricTableCopy", kStaticFabricTable,
                            kFabricFirstColumn, kFabricLastColumn, fabric_copy);
    }
    return ok;
}

int run(int argc, char **argv) {
    std::string socket, switch_file;
    uint32_t handle = 1;
    uint64_t local_wwn = 0;
    bool static_copy = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--static-copy") {
            static_copy = true;
            continue;
        }
        if (a != "-x" && a != "--local-wwn" && a != "--switch" &&
            a != "--handle")
            return usage_error("unexpected argument '" + a + "'");
        if (i + 1 == argc) return usage_error(a + " needs a value");
        const std::string v = argv[++i];
        if (a == "-x") {
            socket = v;
        } else if (a == "--switch") {
            switch_file = v;
        } else if (a == "--handle") {
            if (!parse_u32(v.c_str(), &handle))
                return usage_error("--handle '" + v + "' is not a number");
        } else if (!parse_wwn(v, &local_wwn)) {
            return usage_error("--local-wwn '" + v + "' is not a WWN");
        }
    }
    if (socket.empty()) return usage_error("expected -x SOCKET");
    if (local_wwn == 0) return usage_error("expected --local-wwn WWN");
    if (!switch_file.empty()) {
        if (!platform_takes_description())
            return usage_error("--switch: no simulated platform in this build");
        std::string error;
        if (!load_switch_description(switch_file, &error)) {
            fprintf(stderr, "swmgmt-agentx: %s\n", error.c_str());
            return 1;
        }
    }

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the wait for requests ends on a signal
    (void)sigaction(SIGTERM, &sa, nullptr);
    (void)sigaction(SIGINT, &sa, nullptr);

    snmp_enable_stderrlog();
    (void)netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID,
                                 NETSNMP_DS_AGENT_ROLE, 1);
    (void)netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID,
                                NETSNMP_DS_AGENT_X_SOCKET, socket.c_str());
    if (init_agent("swmgmt-agentx") != 0) {
        fprintf(stderr, "swmgmt-agentx: the agent library does not start\n");
        return 1;
    }
    // init_agent sets the ping interval to its default: set it after.
    (void)netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID,
                             NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, 1);
    if (!register_all(handle, local_wwn, static_copy)) {
        fprintf(stderr, "swmgmt-agentx: registering the MIB failed\n");
        snmp_shutdown("swmgmt-agentx");
        return 1;
    }
    init_snmp("swmgmt-agentx");
    snmp_log(LOG_INFO, "swmgmt-agentx serving on %s\n", socket.c_str());

    while (!stop_requested) (void)agent_check_and_process(1);

    snmp_log(LOG_INFO, "swmgmt-agentx stopping\n");
    snmp_shutdown("swmgmt-agentx");
    return 0;
}

}  // namespace
}  // namespace agentx

int main(int argc, char **argv) {
    return agentx::run(argc, argv);
}
