// cores, core, core-path: the core archives of the core directory.  Every
// answer is checked against the question from the record or path the
// library returns; loose matches are never shown as answers.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <string>

#include "commands.h"
#include "core_lookup.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/platform_manager.h"
#include "toolbox/number.h"
#include "utc_time.h"

namespace swmgmt {
namespace {

struct CoreRow {
    sysmgrcmi_core_entry entry;
    std::optional<std::string> path;
};

std::string process_of(const sysmgrcmi_core_entry &e) {
    return std::string(e.proc_name, strnlen(e.proc_name, sizeof e.proc_name));
}

std::vector<Value> values_of(const CoreRow &r) {
    const sysmgrcmi_core_entry &e = r.entry;
    return {Value::number(e.mod_num),
            Value::number(e.entity_index),
            Value::text(process_of(e)),
            Value::number(e.instance),
            Value::signed_number(e.pid),
            Value::text(utc_text(e.file_stat_value)),
            r.path ? Value::text(*r.path) : Value::null()};
}

const std::vector<std::string> kColumns = {
    "module", "entity_index", "process", "instance", "pid", "taken", "path"};

struct CoresOptions {
    std::string module, process, pid, since, until, sort = "module";
    bool latest = false, reverse = false;
};

int run_cores(const Cli &cli, const CoresOptions &o) {
    std::optional<uint32_t> module;
    std::optional<int32_t> pid;
    std::optional<std::string> process;
    uint32_t since = 0, until = UINT32_MAX;
    if (!o.module.empty()) {
        uint32_t m = 0;
        if (!sysmgrcmi::parse_u32(o.module, m))
            return cli.usage_error("cores: --module '" + o.module +
                                   "' is not a number");
        module = m;
    }
    if (!o.pid.empty()) {
        int32_t p = 0;
        if (!sysmgrcmi::parse_i32(o.pid, p))
            return cli.usage_error("cores: --pid '" + o.pid +
                                   "' is not a number");
        pid = p;
    }
    if (!o.process.empty()) process = o.process;
    if (!o.since.empty() && !parse_utc(o.since, since))
        return cli.usage_error("cores: --since '" + o.since +
                               "' is not a time (2026-11-05T06:30:00Z, "
                               "2026-11-05 or @SECONDS)");
    if (!o.until.empty() && !parse_utc(o.until, until))
        return cli.usage_error("cores: --until '" + o.until +
                               "' is not a time (2026-11-05T06:30:00Z, "
                               "2026-11-05 or @SECONDS)");
    CoreDirectory dir;
    int status = 0;
    if (!open_core_directory(cli, dir, status)) return status;

    // A whole walk hands out each archive once; more answers than names in
    // the directory means a walk that does not end.
    const size_t bound = dir.entries() + 1;
    std::vector<CoreRow> rows;
    uint32_t entity = 0, instance = 0;
    std::string name;
    for (size_t n = 0;; ++n) {
        if (n > bound)
            return cli.failure(
                "cores: the walk does not end (more answers "
                "than names in " +
                dir.path() + ")");
        sysmgrcmi_core_entry e{};
        uint32_t rc =
            sysmgrcmi_get_core_entry(cli.handle, entity, name.c_str(), instance,
                                     SYSMGRCMI_CORE_GETNEXT, &e);
        if (rc == SYSMGRCMI_ERR_NOT_FOUND) break;
        if (rc != 0) return cli.result_error("cores", rc);
        entity = e.entity_index;
        name = process_of(e);
        instance = e.instance;
        if ((module && e.mod_num != *module) || (process && name != *process) ||
            (pid && e.pid != *pid) || e.file_stat_value < since ||
            e.file_stat_value > until)
            continue;
        rows.push_back({e, std::nullopt});
    }
    for (auto &r : rows) r.path = dir.path_of(r.entry);

    auto time_of = [](const CoreRow &r) { return r.entry.file_stat_value; };
    if (o.sort == "time")
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const CoreRow &a, const CoreRow &b) {
                             return time_of(a) < time_of(b);
                         });
    else if (o.sort == "name")
        std::stable_sort(
            rows.begin(), rows.end(), [](const CoreRow &a, const CoreRow &b) {
                return strcmp(a.entry.proc_name, b.entry.proc_name) < 0;
            });
    if (o.reverse) std::reverse(rows.begin(), rows.end());
    if (o.latest && !rows.empty()) {
        auto newest = rows.begin();
        for (auto it = rows.begin(); it != rows.end(); ++it)
            if (time_of(*it) > time_of(*newest)) newest = it;
        rows = {*newest};
    }

    Report r{"cores", {}, kColumns, {}, true};
    r.singular = "archive";
    r.plural = "archives";
    for (const auto &row : rows) r.rows.push_back(values_of(row));
    return cli.answer(r);
}

struct CoreOptions {
    std::string module, process, instance;
};

int run_core(const Cli &cli, const CoreOptions &o) {
    if (o.module.empty() || o.process.empty() || o.instance.empty())
        return cli.usage_error("core: expected MODULE PROCESS INSTANCE");
    uint32_t module = 0, instance = 0;
    if (!sysmgrcmi::parse_u32(o.module, module) || module == 0 || module > 255)
        return cli.usage_error("core: MODULE '" + o.module +
                               "' is not a module number (1 to 255)");
    if (o.process.empty() ||
        o.process.size() >= sizeof(sysmgrcmi_core_entry{}.proc_name) - 1)
        return cli.usage_error("core: PROCESS must hold 1 to 98 bytes");
    if (!sysmgrcmi::parse_u32(o.instance, instance) || instance == 0)
        return cli.usage_error("core: INSTANCE '" + o.instance +
                               "' is not a number from 1");
    uint32_t entity = 0;
    if (pfm_slot_num_to_entity_index(cli.handle, &entity,
                                     static_cast<int32_t>(module - 1)) < 0)
        return cli.failure("core: module " + o.module +
                           " is not on this switch");
    CoreDirectory dir;
    int status = 0;
    if (!open_core_directory(cli, dir, status)) return status;

    // GET counts every archive its loose filter accepts (the name anywhere
    // in an archive's name, the module's id prefix); the instance-th exact
    // one is found by counting only records of this module and process.
    uint32_t exact = 0;
    for (uint32_t i = 1; i <= dir.entries(); ++i) {
        sysmgrcmi_core_entry e{};
        uint32_t rc = sysmgrcmi_get_core_entry(
            cli.handle, entity, o.process.c_str(), i, SYSMGRCMI_CORE_GET, &e);
        if (rc == SYSMGRCMI_ERR_NOT_FOUND) break;
        if (rc != 0) return cli.result_error("core", rc);
        if (e.mod_num != module || e.entity_index != entity ||
            process_of(e) != o.process || ++exact != instance)
            continue;
        e.instance = instance;
        CoreRow row{e, dir.path_of(e)};
        Report r{"core", {}, {}, {}, false};
        std::vector<Value> values = values_of(row);
        for (size_t k = 0; k < kColumns.size(); ++k)
            r.fields.push_back({kColumns[k], values[k]});
        return cli.answer(r);
    }
    return cli.no_such_archive("core: no archive " + std::to_string(instance) +
                               " of process '" + o.process + "' on module " +
                               std::to_string(module));
}

int run_core_path(const Cli &cli, const std::string &uri) {
    UriAnswer a = resolve_core_uri(cli, uri);
    if (a.paths.empty()) return a.status;
    Report r{"core-path", {}, {}, {}, false};
    r.fields.push_back({"uri", Value::text(uri)});
    if (a.status == kExitOk) {
        r.fields.push_back({"path", Value::text(a.paths[0])});
        return cli.answer(r);
    }
    // Several archives are exactly of this module and pid: the candidates,
    // and no answer.
    cli.note("core-path: " + std::to_string(a.paths.size()) +
             " archives match " + uri + " exactly");
    r.fields.push_back({"path", Value::null()});
    r.has_table = true;
    r.columns = {"candidate"};
    r.singular = "candidate";
    r.plural = "candidates";
    for (const auto &p : a.paths) r.rows.push_back({Value::text(p)});
    return cli.answer_with(r, kExitAmbiguous);
}

}  // namespace

void add_core_commands(CLI::App &app, Cli &cli, Commands &out) {
    auto cores_opts = std::make_shared<CoresOptions>();
    CLI::App *cores = app.add_subcommand(
        "cores",
        "Lists every core archive, walking the catalogue with GETNEXT: "
        "module,\n"
        "entity index, process, instance, pid, the time the core was taken\n"
        "(UTC) and the archive's own path (- when it cannot be told).");
    cores->add_option("-m,--module", cores_opts->module, "only this module");
    cores->add_option("-p,--process", cores_opts->process,
                      "only this process (exact name)");
    cores->add_option("--pid", cores_opts->pid, "only this process id");
    cores
        ->add_option("--since", cores_opts->since,
                     "only archives taken at or after TIME "
                     "(2026-11-05T06:30:00Z, 2026-11-05 or @SECONDS)")
        ->type_name("TIME");
    cores
        ->add_option("--until", cores_opts->until,
                     "only archives taken at or before TIME")
        ->type_name("TIME");
    cores->add_flag("-1,--latest", cores_opts->latest, "only the newest");
    cores->add_flag("-r,--reverse", cores_opts->reverse, "in reverse order");
    cores
        ->add_option("--sort", cores_opts->sort,
                     "module (the catalogue's order), time or name")
        ->check(CLI::IsMember({"module", "time", "name"}));
    out.push_back(
        {cores, [&cli, cores_opts] { return run_cores(cli, *cores_opts); }});

    auto core_opts = std::make_shared<CoreOptions>();
    CLI::App *core = app.add_subcommand(
        "core",
        "Prints the INSTANCE-th core archive (from 1) of PROCESS on "
        "MODULE.");
    core->add_option("MODULE", core_opts->module, "module number");
    core->add_option("PROCESS", core_opts->process, "process name");
    core->add_option("INSTANCE", core_opts->instance, "from 1");
    // core info and core extract are subcommands of core; MODULE PROCESS
    // INSTANCE are then not asked for.
    core->require_subcommand(0, 1);
    out.push_back(
        {core, [&cli, core_opts] { return run_core(cli, *core_opts); }});
    add_archive_commands(*core, cli, out);

    auto uri = std::make_shared<std::string>();
    CLI::App *core_path = app.add_subcommand(
        "core-path",
        "Prints the path of the core archive that core://MODULE/PID names; "
        "when\nseveral are of exactly that module and pid, lists them.");
    core_path->add_option("URI", *uri, "core://MODULE/PID")->required();
    out.push_back(
        {core_path, [&cli, uri] { return run_core_path(cli, *uri); }});
}

}  // namespace swmgmt
