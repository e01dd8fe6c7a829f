// fabric-status: what became of the last fabric-wide copy of the running
// configuration, one row per switch in WWN order, the local switch at its
// place.  A fabric status file that is there but could not be loaded is
// told apart from a fabric where no other switch answered.

#include <CLI/CLI.hpp>
#include <cstring>
#include <string>

#include "commands.h"
#include "common/common_options.h"
#include "common/fabric_status.h"
#include "common/safe_text.h"
#include "result_names.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/ip_address.h"
#include "sysmgrcmi/platform/sysmgr_common.h"
#include "sysmgrcmi/platform/wire.h"
#include "toolbox/reason_text.h"
#include "toolbox/wwn.h"

namespace swmgmt {

// The front ends' shared code (tools/common) by its plain names.
using namespace front_end;
namespace {

// Reason texts longer than this are cut, and marked so.
constexpr uint32_t kReasonBuffer = 4096;

// The warning a walk's rows need, by the fabric status file rule
// (fabric_status.h): "" when the file is absent, of no records, or well
// formed.  A walk that handed out no record of a file that loads now, or
// records of one that does not, saw another file than the check did.
std::string fabric_file_warning(size_t records) {
    const char *path = FSCM_FABRIC_STATUS_PATH;
    const front_end::FabricFileVerdict v = front_end::judge_fabric_file(path);
    using V = front_end::FabricFileVerdict;
    const std::string file = std::string("fabric status file ") + path;
    if (records == 0) {
        switch (v.state) {
            case V::kAbsent:
            case V::kNoRecords:
                return "";
            case V::kUnreadable:
                return file + " could not be loaded: " + v.why;
            case V::kMalformed:
            case V::kWellFormed:
                return file +
                       " could not be loaded: its records or reasons cannot "
                       "be read";
        }
    }
    switch (v.state) {
        case V::kWellFormed:
            return "";
        case V::kMalformed:
            return file + ": " + v.why + ": the rows and reasons may be wrong";
        case V::kAbsent:
        case V::kNoRecords:
        case V::kUnreadable:
            break;
    }
    return file +
           ": it changed while it was read: the rows and reasons may "
           "be wrong";
}

std::string local_status_path() {
    return FSCM_LOCAL_STATUS_PREFIX + std::to_string(sysmgrcmn_vdc_id_get());
}

int run_fabric_status(const Cli &cli, const std::string &wwn_text) {
    uint64_t local_wwn = 0;
    if (std::string error = front_end::read_local_wwn(wwn_text, local_wwn);
        !error.empty())
        return cli.usage_error("fabric-status: " + error);

    Report r{"fabric-status",
             {{"local_wwn", Value::text(sysmgrcmi::format_wwn(local_wwn))}},
             {"wwn", "ip", "local", "valid", "reason_code", "syserr", "reason"},
             {},
             true};
    r.singular = "switch";
    r.plural = "switches";
    fscm_status_entry entry{};
    entry.swwn = 0;
    std::string reason(kReasonBuffer, '\0');
    uint32_t rc = 0;
    size_t records = 0;
    // The library ends every walk; this only guards the front end.
    for (size_t n = 0;; ++n) {
        if (n > 100000000) {
            fscm_status_clean();
            return cli.failure("fabric-status: the walk does not end");
        }
        rc = fscm_status_next_get(&entry, reason.data(), kReasonBuffer,
                                  local_wwn);
        if (rc != 0) break;
        std::string_view text(reason.data(),
                              strnlen(reason.data(), kReasonBuffer));
        bool cut = text.size() == kReasonBuffer - 1;
        if (cut) text = without_cut_sequence(text);
        text = sysmgrcmi::reason_line(text);
        char ip[64];
        ip_addr_to_str(entry.ip_addr, ip, sizeof ip);
        bool no_ip = strcmp(ip, "-") == 0;
        records += entry.is_local == 0;
        r.rows.push_back({Value::text(sysmgrcmi::format_wwn(entry.swwn)),
                          no_ip ? Value::null() : Value::text(ip),
                          Value::boolean(entry.is_local != 0),
                          Value::boolean(entry.invalid != FSCM_RECORD_INVALID),
                          Value::signed_number(entry.reason_code),
                          Value::code(entry.syserr),
                          Value::cuttable(std::string(text), cut)});
    }
    fscm_status_clean();
    if (rc == SYSMGRCMI_ERR_FILE_ABSENT) {
        // The local entry was due and its file is missing or empty: the
        // rows before it stay, and the file is named.
        const std::string what = "fabric-status: local status file " +
                                 local_status_path() + " is missing or empty";
        if (r.rows.empty()) return cli.result_error(what, rc);
        r.warnings.push_back(what + " (" + result_name(rc) +
                             "): the rows after the local switch's place are "
                             "not shown");
    } else if (rc != SYSMGRCMI_ERR_NO_MORE_ENTRIES) {
        return cli.result_error("fabric-status", rc);
    }
    if (std::string why = fabric_file_warning(records); !why.empty())
        r.warnings.push_back(why);
    return cli.answer(r);
}

}  // namespace

void add_fabric_commands(CLI::App &app, Cli &cli, Commands &out) {
    auto wwn = std::make_shared<std::string>();
    CLI::App *c = app.add_subcommand(
        "fabric-status",
        "Lists what became of the last fabric-wide configuration copy.\n"
        "The copy of the running configuration to the startup "
        "configuration:\none row per switch in WWN order, with this switch "
        "(--local-wwn, as\n20:00:00:0d:ec:01:02:03 or 0x2000000dec010203) at "
        "its place.  A fabric status\nfile that is there but cannot be "
        "loaded is a warning (exit status 5);\nthe local row is still "
        "shown.");
    front_end::add_local_wwn_option(*c, *wwn, "this switch's WWN")->required();
    out.push_back({c, [&cli, wwn] { return run_fabric_status(cli, *wwn); }});
}

}  // namespace swmgmt
