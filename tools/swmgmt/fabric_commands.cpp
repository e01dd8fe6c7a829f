// fabric-status: what became of the last fabric-wide copy of the running
// configuration, one row per switch in WWN order, the local switch at its
// place.

#include <string>

#include "cli.h"
#include "result_names.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/ip_address.h"
#include "sysmgrsim.h"

namespace swmgmt {
namespace {

// The library ends every walk; this only guards the front end.
constexpr int kMaxSwitches = 10000000;

int run_fabric_status(const Cli &cli, const std::vector<std::string> &args) {
    uint64_t local_wwn = 0;
    bool have_wwn = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--local-wwn" && i + 1 < args.size()) {
            if (!parse_wwn(args[++i], local_wwn) || local_wwn == 0)
                return cli.usage_error(
                    "fabric-status: --local-wwn '" + args[i] +
                    "' is not a WWN (like 20:00:00:0d:ec:01:02:03)");
            have_wwn = true;
        } else {
            return cli.usage_error("fabric-status: unexpected argument '" +
                                   args[i] + "'");
        }
    }
    if (!have_wwn)
        return cli.usage_error("fabric-status: expected --local-wwn WWN");

    Report r{"fabric-status",
             {{"local_wwn", Value::text(format_wwn(local_wwn))}},
             {"wwn", "ip", "local", "valid", "reason_code", "result", "reason"},
             {},
             true};
    fscm_status_entry entry{};
    entry.swwn = 0;
    char reason[256];
    uint32_t rc = 0;
    for (int n = 0;; ++n) {
        if (n == kMaxSwitches) {
            fscm_status_clean();
            return cli.failure("fabric-status: the walk does not end");
        }
        rc = fscm_status_next_get(&entry, reason, sizeof reason, local_wwn);
        if (rc != 0) break;
        char ip[64];
        r.rows.push_back(
            {Value::text(format_wwn(entry.swwn)),
             Value::text(ip_addr_to_str(entry.ip_addr, ip, sizeof ip)),
             Value::boolean(entry.is_local != 0),
             Value::boolean(entry.invalid != 1),
             Value::signed_number(entry.reason_code),
             Value::text(result_name(entry.syserr)), Value::text(reason)});
    }
    fscm_status_clean();
    if (rc != SYSMGRCMI_ERR_NO_MORE_ENTRIES)
        return cli.result_error("fabric-status", rc);
    return cli.answer(r);
}

}  // namespace

const Command kFabricCommands[1] = {
    {"fabric-status", "fabric-status --local-wwn WWN",
     "Lists what became of the last fabric-wide copy of the running\n"
     "configuration to the startup configuration: one row per switch in WWN\n"
     "order, with this switch (WWN given as 20:00:00:0d:ec:01:02:03 or\n"
     "0x2000000dec010203) at its place.\n",
     run_fabric_status},
};

}  // namespace swmgmt
