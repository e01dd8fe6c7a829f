#include "core_lookup.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/core_walk.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/platform_manager.h"
#include "sysmgrcmi/platform/wire.h"
#include "toolbox/number.h"

namespace swmgmt {

using front_end::process_of;
using front_end::walk_core_entries;
using front_end::WalkEnd;
namespace {

struct CoreUri {
    uint32_t module;
    int32_t pid;
};

// core://MODULE/PID, each number read as every number of the tools
// (decimal, leading zeros included, or hex after 0x): the module 1 to 255,
// the pid up to INT32_MAX.  The library is asked with the canonical URI
// (plain decimal), which it reads in one way only.
bool parse_core_uri(const std::string &uri, CoreUri &out, std::string &why) {
    const std::string scheme = "core://";
    if (uri.compare(0, scheme.size(), scheme) != 0) {
        why = "does not begin with core://";
        return false;
    }
    std::string rest = uri.substr(scheme.size());
    size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        why = "has no /PID";
        return false;
    }
    std::string module = rest.substr(0, slash), pid = rest.substr(slash + 1);
    uint32_t m = 0, p = 0;
    if (!sysmgrcmi::parse_u32(module, m) || m == 0 || m > 255) {
        why = "MODULE '" + module + "' is not a module number (1 to 255)";
        return false;
    }
    if (pid.empty()) {
        why = "has no PID";
        return false;
    }
    if (!sysmgrcmi::parse_u32(pid, p) || p > INT32_MAX) {
        why = "PID '" + pid + "' is not a process id (decimal or 0x hex)";
        return false;
    }
    out = {m, static_cast<int32_t>(p)};
    return true;
}

bool exact(const std::string &path, const CoreUri &uri) {
    auto parsed = read_archive_name(base_name(path));
    return parsed && parsed->module == uri.module && parsed->pid == uri.pid;
}

}  // namespace

bool open_core_directory(const Cli &cli, CoreDirectory &dir, int &status) {
    const char *path = sysmgrcmi_dir_get(cli.handle, SYSMGR_DIR_CORE, 0);
    if (path == nullptr) {
        // The lookup's null covers every reason alike; the path's length
        // is the one an operator can mend.
        status = cli.failure(
            cli.command +
            ": the system manager gives no core directory (directory 6 is "
            "unknown, withheld, or its path is too long: " +
            std::to_string(SYSMGRCMI_DIR_PATH_SIZE) + " characters or more)");
        return false;
    }
    std::string error;
    const std::string copy = path;
    if (!dir.list(copy, error)) {
        status = cli.failure(cli.command + ": core directory " + copy + ": " +
                             error);
        return false;
    }
    return true;
}

UriAnswer resolve_core_uri(const Cli &cli, const std::string &uri) {
    CoreUri want{};
    std::string why;
    if (!parse_core_uri(uri, want, why))
        return {cli.usage_error(cli.command + ": URI '" + uri + "' " + why +
                                " (expected core://MODULE/PID)"),
                {}};
    CoreDirectory dir;
    int status = 0;
    if (!open_core_directory(cli, dir, status)) return {status, {}};

    const std::string canonical = "core://" + std::to_string(want.module) +
                                  "/" + std::to_string(want.pid);
    const char *path = nullptr;
    uint32_t rc =
        sysmgrcmi_core_uri_to_path(cli.handle, canonical.c_str(), &path);
    if (rc == SYSMGRCMI_ERR_NOT_FOUND)
        return {cli.no_such_archive(cli.command + ": no archive of module " +
                                    std::to_string(want.module) + " with pid " +
                                    std::to_string(want.pid)),
                {}};
    if (rc != 0 && rc != SYSMGRCMI_ERR_MULTIPLE_MATCHES)
        return {cli.result_error(cli.command + " " + uri, rc), {}};

    std::vector<std::string> candidates;
    if (rc == 0) {
        if (exact(path, want)) candidates.push_back(path);
    } else {
        // The library's match is loose and it gives only the first path:
        // list the directory as it just did (filename_select applies the
        // patterns this call set) and keep the exact matches.
        struct dirent **list = nullptr;
        int n = scandir(dir.path().c_str(), &list, filename_select, alphasort);
        if (n < 0)
            return {cli.failure(cli.command + ": core directory " + dir.path() +
                                ": " + strerror(errno)),
                    {}};
        for (int i = 0; i < n; ++i) {
            std::string p = dir.path() + "/" + list[i]->d_name;
            if (exact(p, want)) candidates.push_back(p);
            free(list[i]);
        }
        free(list);
    }
    if (candidates.empty())
        return {cli.no_such_archive(cli.command + ": no archive of module " +
                                    std::to_string(want.module) + " with pid " +
                                    std::to_string(want.pid)),
                {}};
    return {candidates.size() == 1 ? kExitOk : kExitAmbiguous,
            std::move(candidates)};
}

int core_row(const Cli &cli, const std::string &module_text,
             const std::string &process, const std::string &instance_text,
             const char *instance_word, CoreDirectory &dir,
             sysmgrcmi_core_entry &e) {
    uint32_t module = 0, instance = 0;
    if (!sysmgrcmi::parse_u32(module_text, module) || module == 0 ||
        module > 255)
        return cli.usage_error(cli.command + ": MODULE '" + module_text +
                               "' is not a module number (1 to 255)");
    if (process.empty() || process.size() >= SYSMGRCMI_PROC_NAME_SIZE)
        return cli.usage_error(cli.command + ": PROCESS must hold 1 to " +
                               std::to_string(SYSMGRCMI_PROC_NAME_SIZE - 1) +
                               " bytes");
    if (!sysmgrcmi::parse_u32(instance_text, instance) || instance == 0)
        return cli.usage_error(cli.command + ": " + instance_word + " '" +
                               instance_text + "' is not a number from 1");
    uint32_t entity = 0;
    if (pfm_slot_num_to_entity_index(cli.handle, &entity,
                                     static_cast<int32_t>(module - 1)) < 0)
        return cli.failure(cli.command + ": module " + module_text +
                           " is not on this switch");
    int status = 0;
    if (!open_core_directory(cli, dir, status)) return status;
    e = {};
    const uint32_t rc =
        sysmgrcmi_get_core_entry(cli.handle, entity, process.c_str(),
                                 instance - 1, SYSMGRCMI_CORE_GETNEXT, &e);
    if (rc != 0 && rc != SYSMGRCMI_ERR_NOT_FOUND)
        return cli.result_error(cli.command, rc);
    if (rc == 0 && e.mod_num == module && e.entity_index == entity &&
        process_of(e) == process && e.instance == instance)
        return kExitOk;
    return cli.no_such_archive(
        cli.command + ": no archive " + std::to_string(instance) +
        " of process '" + process + "' on module " + std::to_string(module));
}

std::optional<front_end::WalkPaths::Choice> own_archive(
    const Cli &cli, const CoreDirectory &dir, const sysmgrcmi_core_entry &e) {
    front_end::WalkPaths paths(dir);
    const std::string process(process_of(e));
    std::optional<front_end::WalkPaths::Choice> mine =
        paths.choose(e, dir.find(e.mod_num, process, e.pid));
    if (!mine) return std::nullopt;
    // The other answers of its process, in the walk's order from the
    // first: the only ones whose module, process name and pid can be its.
    uint32_t before = 0;
    for (size_t n = 0; n <= dir.entries(); ++n) {
        sysmgrcmi_core_entry other{};
        if (sysmgrcmi_get_core_entry(cli.handle, e.entity_index,
                                     process.c_str(), before,
                                     SYSMGRCMI_CORE_GETNEXT, &other) != 0 ||
            other.entity_index != e.entity_index ||
            process_of(other) != process)
            break;
        before = other.instance;
        if (other.instance != e.instance)
            (void)paths.choose(other,
                               dir.find(other.mod_num, process, other.pid));
    }
    if (!paths.alone(mine->archive)) return std::nullopt;
    return mine;
}

int archive_named(const Cli &cli, const std::vector<std::string> &words,
                  std::string &path) {
    if (words.size() == 3) {
        CoreDirectory dir;
        sysmgrcmi_core_entry e{};
        if (const int status =
                core_row(cli, words[0], words[1], words[2], "N", dir, e);
            status != kExitOk)
            return status;
        if (const auto own = own_archive(cli, dir, e)) {
            path = dir.path_at(own->archive);
            return kExitOk;
        }
        return cli.no_such_archive(cli.command + ": archive " + words[2] +
                                   " of process '" + words[1] + "' on module " +
                                   words[0] +
                                   " is not one archive of the core directory");
    }
    if (words.size() != 1)
        return cli.usage_error(cli.command +
                               ": expected ARCHIVE or MODULE PROCESS N");
    if (words[0].rfind("core://", 0) != 0) {
        path = words[0];
        return kExitOk;
    }
    UriAnswer a = resolve_core_uri(cli, words[0]);
    if (a.status != kExitOk)
        return a.paths.empty()
                   ? a.status
                   : cli.ambiguous(cli.command + ": " + words[0] + " names " +
                                   std::to_string(a.paths.size()) +
                                   " archives (see core-path)");
    path = a.paths[0];
    return kExitOk;
}

}  // namespace swmgmt
