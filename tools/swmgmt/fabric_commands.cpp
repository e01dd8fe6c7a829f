// fabric-status: what became of the last fabric-wide copy of the running
// configuration, one row per switch in WWN order, the local switch at its
// place.  A fabric status file that is there but could not be loaded is
// told apart from a fabric where no other switch answered.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "result_names.h"
#include "safe_text.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/ip_address.h"
#include "sysmgrcmi/platform/strings_table.h"
#include "sysmgrcmi/platform/sysmgr_common.h"
#include "sysmgrcmi/platform/wire.h"
#include "toolbox/ownership.h"
#include "toolbox/reason_text.h"
#include "toolbox/wwn.h"

namespace swmgmt {
namespace {

// Reason texts longer than this are cut, and marked so.
constexpr uint32_t kReasonBuffer = 4096;

// Why a walk that handed out no record of the fabric status file did so,
// when the file is there: "" when it is a well-formed file with no
// records (or absent), else what is wrong with it.
std::string unloaded_fabric_file() {
    const char *path = FSCM_FABRIC_STATUS_PATH;
    struct stat st {};
    if (lstat(path, &st) != 0)
        return errno == ENOENT ? ""
                               : std::string(path) + ": " + strerror(errno);
    const std::string lead =
        std::string("fabric status file ") + path + " could not be loaded: ";
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return lead + "not a regular file";
    const sysmgrcmi::ScopedFd fd(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return lead + strerror(errno);
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return lead + "not a regular file";
    uint8_t header[FSCM_HEADER_SIZE];
    const ssize_t n = read(fd.get(), header, sizeof header);
    if (n < 0) return lead + strerror(errno);
    if (n == 0) return lead + "empty";
    if (static_cast<size_t>(n) < sizeof header ||
        sysmgrcmi::load_be32(header, FSCM_HEADER_MAGIC_OFFSET) != FSCM_MAGIC ||
        sysmgrcmi::load_be32(header, FSCM_HEADER_VERSION_OFFSET) >
            FSCM_NEWEST_VERSION)
        return lead + "not a fabric status file";
    if (sysmgrcmi::load_be32(header, FSCM_HEADER_COUNT_OFFSET) == 0) return "";
    return lead + "its records or reasons cannot be read";
}

// Why the reasons of a loaded fabric status file are not all there, when
// they are not: a record count that runs the array into the strings area,
// or a strings area that is not a well-formed table of one reason per
// record.  "" when the file is whole (or gone since the walk).
std::string malformed_reasons() {
    const char *path = FSCM_FABRIC_STATUS_PATH;
    const sysmgrcmi::ScopedFd fd(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return "";
    uint8_t header[FSCM_HEADER_SIZE];
    if (pread(fd.get(), header, sizeof header, 0) !=
        static_cast<ssize_t>(sizeof header))
        return "";
    const uint64_t count =
        sysmgrcmi::load_be32(header, FSCM_HEADER_COUNT_OFFSET);
    const uint64_t strings =
        sysmgrcmi::load_be32(header, FSCM_HEADER_ARRAY_OFFSET_OFFSET) +
        count * FSCM_RECORD_SIZE;
    const uint64_t end =
        sysmgrcmi::load_be32(header, FSCM_HEADER_END_OFFSET_OFFSET);
    const std::string lead = std::string("fabric status file ") + path + ": ";
    if (end < strings || static_cast<uint64_t>(st.st_size) < end)
        return lead + "its record count (" + std::to_string(count) +
               ") does not fit the file: the rows and reasons may be wrong";
    // The table's bytes and the zero guard its readers need.
    std::vector<uint8_t> area(static_cast<size_t>(end - strings) +
                              SYSMGR_STRINGS_GUARD);
    const ssize_t n =
        pread(fd.get(), area.data(), area.size() - SYSMGR_STRINGS_GUARD,
              static_cast<off_t>(strings));
    if (n != static_cast<ssize_t>(area.size() - SYSMGR_STRINGS_GUARD))
        return "";
    const uint32_t readable = sysmgr_strings_num_strings_get(area.data());
    if (readable >= count) return "";
    return lead + "its reasons area is not well formed (" +
           std::to_string(readable) + " of " + std::to_string(count) +
           " reasons readable): the rows and reasons may be wrong";
}

std::string local_status_path() {
    return FSCM_LOCAL_STATUS_PREFIX + std::to_string(sysmgrcmn_vdc_id_get());
}

int run_fabric_status(const Cli &cli, const std::string &wwn_text) {
    uint64_t local_wwn = 0;
    if (!sysmgrcmi::parse_wwn(wwn_text, local_wwn) || local_wwn == 0)
        return cli.usage_error("fabric-status: --local-wwn '" + wwn_text +
                               "' is not a WWN (like 20:00:00:0d:ec:01:02:03)");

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
    std::string why =
        records == 0 ? unloaded_fabric_file() : malformed_reasons();
    if (!why.empty()) r.warnings.push_back(why);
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
    c->add_option("-w,--local-wwn", *wwn, "this switch's WWN")
        ->required()
        ->type_name("WWN");
    out.push_back({c, [&cli, wwn] { return run_fabric_status(cli, *wwn); }});
}

}  // namespace swmgmt
