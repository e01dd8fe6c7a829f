// cores, core, core-path: the core archives of the core directory.

#include <ctime>
#include <string>

#include "cli.h"
#include "result_names.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/platform_manager.h"

namespace swmgmt {
namespace {

// A GETNEXT walk that ends on its own stops well before this.
constexpr int kMaxArchives = 1000000;

std::string utc_time(uint32_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    char buf[32];
    if (gmtime_r(&t, &tm) == nullptr ||
        strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0)
        return std::to_string(seconds);
    return buf;
}

// The path of the archive core://module/pid names; "" when none does.
Value archive_path(const Cli &cli, uint32_t module, int32_t pid) {
    std::string uri =
        "core://" + std::to_string(module) + "/" + std::to_string(pid);
    const char *path = nullptr;
    uint32_t rc = sysmgrcmi_core_uri_to_path(cli.handle, uri.c_str(), &path);
    if (rc == 0) return Value::text(path);
    if (rc == SYSMGRCMI_ERR_MULTIPLE_MATCHES)
        return Value::text(std::string(path) + " (one of several)");
    return Value::null();
}

std::vector<Value> row_of(const Cli &cli, const sysmgrcmi_core_entry &e) {
    return {Value::number(e.mod_num),
            Value::text(e.proc_name),
            Value::number(e.instance),
            Value::signed_number(e.pid),
            Value::text(utc_time(e.file_stat_value)),
            archive_path(cli, e.mod_num, e.pid)};
}

const std::vector<std::string> kColumns = {"module", "process", "instance",
                                           "pid",    "taken",   "path"};

int run_cores(const Cli &cli, const std::vector<std::string> &args) {
    bool by_module = false, by_process = false;
    uint32_t module = 0;
    std::string process;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--module" && i + 1 < args.size()) {
            if (!parse_u32(args[++i], module))
                return cli.usage_error("cores: --module '" + args[i] +
                                       "' is not a number");
            by_module = true;
        } else if (args[i] == "--process" && i + 1 < args.size()) {
            process = args[++i];
            by_process = true;
        } else {
            return cli.usage_error("cores: unexpected argument '" + args[i] +
                                   "'");
        }
    }
    Report r{"cores", {}, kColumns, {}, true};
    // Entity index 0 converts to no module, so the walk starts before the
    // first archive.
    uint32_t entity = 0, instance = 0;
    std::string name;
    for (int n = 0;; ++n) {
        if (n == kMaxArchives)
            return cli.failure("cores: the walk does not end");
        sysmgrcmi_core_entry e{};
        uint32_t rc =
            sysmgrcmi_get_core_entry(cli.handle, entity, name.c_str(), instance,
                                     SYSMGRCMI_CORE_GETNEXT, &e);
        if (rc == SYSMGRCMI_ERR_NOT_FOUND) break;
        if (rc != 0) return cli.result_error("cores", rc);
        entity = e.entity_index;
        name = e.proc_name;
        instance = e.instance;
        if ((by_module && e.mod_num != module) ||
            (by_process && name != process))
            continue;
        r.rows.push_back(row_of(cli, e));
    }
    return cli.answer(r);
}

int run_core(const Cli &cli, const std::vector<std::string> &args) {
    if (args.size() != 3)
        return cli.usage_error("core: expected MODULE PROCESS INSTANCE");
    uint32_t module = 0, instance = 0;
    if (!parse_u32(args[0], module) || module == 0 || module > INT32_MAX)
        return cli.usage_error("core: MODULE '" + args[0] +
                               "' is not a module number");
    if (!parse_u32(args[2], instance) || instance == 0)
        return cli.usage_error("core: INSTANCE '" + args[2] +
                               "' is not a number from 1");
    uint32_t entity = 0;
    if (pfm_slot_num_to_entity_index(cli.handle, &entity,
                                     static_cast<int32_t>(module - 1)) < 0)
        return cli.failure("core: module " + args[0] +
                           " is not on this switch");
    sysmgrcmi_core_entry e{};
    uint32_t rc = sysmgrcmi_get_core_entry(cli.handle, entity, args[1].c_str(),
                                           instance, SYSMGRCMI_CORE_GET, &e);
    if (rc != 0) return cli.result_error("core", rc);
    Report r{"core", {}, {}, {}, false};
    std::vector<Value> values = row_of(cli, e);
    for (size_t i = 0; i < kColumns.size(); ++i)
        r.fields.push_back({kColumns[i], values[i]});
    r.fields.insert(r.fields.begin() + 1,
                    {"entity_index", Value::number(e.entity_index)});
    return cli.answer(r);
}

int run_core_path(const Cli &cli, const std::vector<std::string> &args) {
    if (args.size() != 1) return cli.usage_error("core-path: expected URI");
    const char *path = nullptr;
    uint32_t rc =
        sysmgrcmi_core_uri_to_path(cli.handle, args[0].c_str(), &path);
    if (rc != 0 && rc != SYSMGRCMI_ERR_MULTIPLE_MATCHES) {
        // A URI the parser or the scheme check rejects is a bad argument:
        // the lookup's own failures are errno codes (bit 31).
        if ((rc & 0x80000000u) == 0)
            return cli.usage_error("core-path: URI '" + args[0] +
                                   "' is not a core://MODULE/PID URI (" +
                                   result_name(rc) + ")");
        return cli.result_error("core-path " + args[0], rc);
    }
    Report r{"core-path", {}, {}, {}, false};
    r.fields.push_back({"uri", Value::text(args[0])});
    r.fields.push_back({"path", Value::text(path)});
    r.fields.push_back({"unique", Value::boolean(rc == 0)});
    return cli.answer(r);
}

}  // namespace

const Command kCoreCommands[3] = {
    {"cores", "cores [--module N] [--process NAME]",
     "Lists every core archive, walking the catalogue with GETNEXT, one row\n"
     "per archive: module, process, instance, pid, the time the core was\n"
     "taken (UTC) and the archive's path. --module and --process keep only\n"
     "the archives of one module or process.\n",
     run_cores},
    {"core", "core MODULE PROCESS INSTANCE",
     "Prints the INSTANCE-th core archive (from 1) of PROCESS on MODULE.\n",
     run_core},
    {"core-path", "core-path URI",
     "Prints the path of the core archive that core://MODULE/PID names;\n"
     "'unique' says whether it was the only match.\n",
     run_core_path},
};

}  // namespace swmgmt
