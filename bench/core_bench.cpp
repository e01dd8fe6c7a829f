// Core catalogue: GETNEXT, GET and URI resolution over real directories of
// N archives spread over eight modules, against the floor of listing the
// same directory once (scandir, no filter, alphasort); a whole GETNEXT walk
// against one listing and N file statuses.  The directories are left alone
// for 2.1 s after they are made, so that the calls may reuse a listing; the
// "changed" cases change their own copy before every call.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/archive_names.h"
#include "sysmgrcmi.h"
#include "sysmgrsim.h"

namespace {

constexpr uint32_t kModules = 8;
// Module m is entity index 22 + m - 1 on the simulated switch.
constexpr uint32_t kEntityBase = 22;

const char *const kProcesses[] = {
    "aaad",         "acl_mgr",    "bgp",  "fcdomain",     "fspf",   "ipfc",
    "lldp",         "nport_virt", "ntp",  "port_manager", "rib",    "snmpd",
    "sysmgr",       "vsan_mgr",   "zone", "fcns",         "rscn",   "flogi",
    "device_alias", "qos_mgr",    "span", "tacacs",       "radius", "xbar",
};
constexpr size_t kProcessCount = sizeof kProcesses / sizeof kProcesses[0];

// The GETNEXT key of one archive: the archive that GETNEXT on it returns
// is the next one in catalogue order.
struct Key {
    uint32_t entity_index;
    std::string proc_name;
    uint32_t instance;
    uint32_t module;
    int32_t pid;
};

struct Catalogue {
    std::string dir;
    std::vector<Key> keys;  // in catalogue order
};

// Archive k: module k % 8 + 1 (id 0x<m>02), a process picked by k, and a
// pid of its own.
std::string archive_name(uint32_t k, uint32_t &module, int32_t &pid,
                         const char *&process) {
    module = k % kModules + 1;
    process = kProcesses[(k / kModules * 7 + k / 3) % kProcessCount];
    pid = static_cast<int32_t>(1000 + 7 * k);
    char name[128];
    snprintf(name, sizeof name, "core_0x%X_%s_log.%d.tar.gz",
             (module << 8) | 0x02, process, pid);
    return name;
}

// The directory of N archives in the sandbox's /tmp, made on first use and
// then left to settle, and its keys in the library's catalogue order.  The
// tag names copies that cases change.
const Catalogue &catalogue(uint32_t n, const std::string &tag = "") {
    static std::map<std::pair<uint32_t, std::string>, Catalogue> made;
    auto it = made.find({n, tag});
    if (it != made.end()) return it->second;

    Catalogue c;
    c.dir = "/tmp/sysmgrcmi-bench-core-" + std::to_string(n) + tag;
    mkdir(c.dir.c_str(), 0755);
    std::map<std::string, std::pair<uint32_t, int32_t>> by_name;
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t module;
        int32_t pid;
        const char *process;
        std::string name = archive_name(k, module, pid, process);
        by_name[name] = {module, pid};
        int fd = open((c.dir + "/" + name).c_str(),
                      O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }

    // Catalogue order as GETNEXT lists it.
    sysmgrcmi::core::set_filename_pattern("0x");
    sysmgrcmi::core::set_filename_id_prefix("0x");
    struct dirent **list = nullptr;
    int count = scandir(c.dir.c_str(), &list, filename_select,
                        sysmgrcmi::core::filename_compare_func);
    std::map<std::pair<uint32_t, std::string>, uint32_t> occurrences;
    for (int i = 0; i < count; ++i) {
        const std::string name = list[i]->d_name;
        auto [module, pid] = by_name.at(name);
        // core_0xM02_<process>_log.<pid>.tar.gz
        size_t start = name.find('_', name.find('_') + 1) + 1;
        std::string process = name.substr(start, name.rfind("_log.") - start);
        uint32_t instance = ++occurrences[{module, process}];
        c.keys.push_back(
            {kEntityBase + module - 1, process, instance, module, pid});
        free(list[i]);
    }
    free(list);
    // Settled: no change for more than 2 s.
    usleep(2'100'000);
    return made.emplace(std::make_pair(n, tag), std::move(c)).first->second;
}

const Catalogue &use_catalogue(benchmark::State &state,
                               const std::string &tag = "") {
    const Catalogue &c = catalogue(static_cast<uint32_t>(state.range(0)), tag);
    sim_set_directory(6, c.dir.c_str());
    if (c.keys.size() != static_cast<size_t>(state.range(0)))
        state.SkipWithError("catalogue incomplete");
    return c;
}

uint32_t getnext(const Key &key, sysmgrcmi_core_entry &entry) {
    return sysmgrcmi_get_core_entry(1, key.entity_index, key.proc_name.c_str(),
                                    key.instance, SYSMGRCMI_CORE_GETNEXT,
                                    &entry);
}

// GETNEXT on the key of archive `at`: the next archive, or NOT_FOUND after
// the last.  Checked once before timing.
void getnext_at(benchmark::State &state, size_t at) {
    const Catalogue &c = use_catalogue(state);
    if (state.error_occurred()) return;
    const Key &key = c.keys[at];
    sysmgrcmi_core_entry entry{};
    uint32_t result = getnext(key, entry);
    bool right = at + 1 < c.keys.size()
                     ? result == 0 && entry.pid == c.keys[at + 1].pid
                     : result == SYSMGRCMI_ERR_NOT_FOUND;
    if (!right) {
        state.SkipWithError("GETNEXT answered the wrong archive");
        return;
    }
    for (auto _ : state) {
        result = getnext(key, entry);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(entry);
    }
}

// One listing of dir with no filter and alphasort, released.
void list_once(const std::string &dir) {
    struct dirent **list = nullptr;
    int count = scandir(dir.c_str(), &list, nullptr, alphasort);
    benchmark::DoNotOptimize(list);
    for (int i = 0; i < count; ++i) free(list[i]);
    free(list);
}

void BM_CoreFloor(benchmark::State &state) {
    const Catalogue &c = use_catalogue(state);
    if (state.error_occurred()) return;
    for (auto _ : state) {
        list_once(c.dir);
    }
}

void BM_GetnextFirst(benchmark::State &state) {
    getnext_at(state, 0);
}

void BM_GetnextMiddle(benchmark::State &state) {
    getnext_at(state, static_cast<size_t>(state.range(0)) / 2);
}

void BM_GetnextLast(benchmark::State &state) {
    getnext_at(state, static_cast<size_t>(state.range(0)) - 1);
}

// The floor of a whole walk: one listing and the status of every archive.
void BM_CoreWalkFloor(benchmark::State &state) {
    const Catalogue &c = use_catalogue(state);
    if (state.error_occurred()) return;
    std::vector<std::string> paths;
    for (uint32_t k = 0; k < c.keys.size(); ++k) {
        uint32_t module;
        int32_t pid;
        const char *process;
        paths.push_back(c.dir + "/" + archive_name(k, module, pid, process));
    }
    for (auto _ : state) {
        list_once(c.dir);
        for (const auto &p : paths) {
            struct stat st;
            benchmark::DoNotOptimize(stat(p.c_str(), &st));
        }
    }
}

// GETNEXT on the middle key of a directory changed before every call (a
// file outside the catalogue renamed back and forth, not timed).
void BM_GetnextChanged(benchmark::State &state) {
    const Catalogue &c = use_catalogue(state, "-changed");
    if (state.error_occurred()) return;
    const Key &key = c.keys[c.keys.size() / 2];
    const std::string a = c.dir + "/changing.txt", b = c.dir + "/changed.txt";
    int fd = open(a.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    sysmgrcmi_core_entry entry{};
    if (getnext(key, entry) != 0 ||
        entry.pid != c.keys[c.keys.size() / 2 + 1].pid) {
        state.SkipWithError("GETNEXT answered the wrong archive");
        return;
    }
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        (void)rename(flip ? b.c_str() : a.c_str(),
                     flip ? a.c_str() : b.c_str());
        flip = !flip;
        state.ResumeTiming();
        uint32_t result = getnext(key, entry);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(entry);
    }
}

// GET of the middle archive's process, module and instance.
void BM_Get(benchmark::State &state) {
    const Catalogue &c = use_catalogue(state);
    if (state.error_occurred()) return;
    const Key &key = c.keys[c.keys.size() / 2];
    sysmgrcmi_core_entry entry{};
    auto get = [&] {
        return sysmgrcmi_get_core_entry(1, key.entity_index,
                                        key.proc_name.c_str(), key.instance,
                                        SYSMGRCMI_CORE_GET, &entry);
    };
    if (get() != 0 || entry.mod_num != key.module) {
        state.SkipWithError("GET found no archive");
        return;
    }
    for (auto _ : state) {
        uint32_t result = get();
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(entry);
    }
}

// core://module/pid of the middle archive (its pid's digits may also stand
// in other names: then the answer is the first of several, as documented).
void BM_Uri(benchmark::State &state) {
    const Catalogue &c = use_catalogue(state);
    if (state.error_occurred()) return;
    const Key &key = c.keys[c.keys.size() / 2];
    char uri[64];
    snprintf(uri, sizeof uri, "core://%u/%d", key.module, key.pid);
    const char *path = nullptr;
    uint32_t result = sysmgrcmi_core_uri_to_path(1, uri, &path);
    if (result != 0 && result != SYSMGRCMI_ERR_MULTIPLE_MATCHES) {
        state.SkipWithError("URI resolved to no archive");
        return;
    }
    for (auto _ : state) {
        result = sysmgrcmi_core_uri_to_path(1, uri, &path);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(path);
    }
}

// The caller's loop: from the key before the first archive until NOT_FOUND,
// feeding each answer back as the next key.
void BM_GetnextWalk(benchmark::State &state) {
    const Catalogue &c = use_catalogue(state);
    if (state.error_occurred()) return;
    for (auto _ : state) {
        sysmgrcmi_core_entry entry{};
        char name[sizeof entry.proc_name] = "";
        uint32_t entity = 0, instance = 0;  // entity 0 converts to no slot
        size_t found = 0;
        while (sysmgrcmi_get_core_entry(1, entity, name, instance,
                                        SYSMGRCMI_CORE_GETNEXT, &entry) == 0) {
            if (found >= c.keys.size() || entry.pid != c.keys[found].pid) break;
            ++found;
            entity = entry.entity_index;
            memcpy(name, entry.proc_name, sizeof name);
            instance = entry.instance;
        }
        if (found != c.keys.size()) {
            state.SkipWithError("the walk did not list every archive in order");
            break;
        }
    }
}

void core_sizes(benchmark::internal::Benchmark *b) {
    b->Arg(16)->Arg(1024)->Arg(16384)->UseRealTime();
}

BENCHMARK(BM_CoreFloor)->Name("core/floor")->Apply(core_sizes);
BENCHMARK(BM_CoreWalkFloor)
    ->Name("core/walk_floor")
    ->Arg(1024)
    ->Arg(16384)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetnextChanged)
    ->Name("core/getnext_changed")
    ->Arg(1024)
    ->Arg(16384)
    ->UseRealTime();
BENCHMARK(BM_GetnextFirst)->Name("core/getnext_first")->Apply(core_sizes);
BENCHMARK(BM_GetnextMiddle)->Name("core/getnext_middle")->Apply(core_sizes);
BENCHMARK(BM_GetnextLast)->Name("core/getnext_last")->Apply(core_sizes);
BENCHMARK(BM_Get)->Name("core/get")->Apply(core_sizes);
BENCHMARK(BM_Uri)->Name("core/uri")->Apply(core_sizes);
BENCHMARK(BM_GetnextWalk)
    ->Name("core/getnext_walk")
    ->Arg(1024)
    ->Arg(16384)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
