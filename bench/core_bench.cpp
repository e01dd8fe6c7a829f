// Core catalogue: GETNEXT, GET and URI resolution over real directories of
// N archives spread over eight modules, against the floor of listing the
// same directory once (scandir, no filter, alphasort); a whole GETNEXT walk
// against one listing and N file statuses.  The directories are left alone
// for 2.1 s after they are made, so that the calls may reuse a listing even
// where inotify cannot vouch; the "changed" cases change their own copy
// before every call (not timed), and the "changing" walks change a file
// outside the catalogue every k calls (not timed).

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
// feeding each answer back as the next key; between calls, between(the
// calls made so far).  True when it listed every archive in order.
template <typename Between>
bool walk_all(const Catalogue &c, Between &&between) {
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
        between(found);
    }
    return found == c.keys.size();
}

void BM_GetnextWalk(benchmark::State &state) {
    const Catalogue &c = use_catalogue(state);
    if (state.error_occurred()) return;
    for (auto _ : state) {
        if (!walk_all(c, [](size_t) {})) {
            state.SkipWithError("the walk did not list every archive in order");
            break;
        }
    }
}

// Whole walks while a file outside the catalogue changes: every k calls
// (the second argument), counted over the walks one after the other (and
// over the repetitions), a file new_<i>.txt is made or removed in turn, not
// timed.  k = 0 stands for one
// change a second at the walks' own rate: k is the calls a second of a walk
// of the unchanged directory, timed once before the case.
void BM_GetnextWalkChanging(benchmark::State &state) {
    const Catalogue &c = use_catalogue(state);
    if (state.error_occurred()) return;
    auto every = static_cast<size_t>(state.range(1));
    if (every == 0) {
        const auto start = std::chrono::steady_clock::now();
        (void)walk_all(c, [](size_t) {});
        const std::chrono::duration<double> took =
            std::chrono::steady_clock::now() - start;
        every = std::max<size_t>(
            1, static_cast<size_t>(static_cast<double>(c.keys.size() + 1) /
                                   took.count()));
    }
    const std::string unrelated = c.dir + "/new_";
    // The calls go on counting from one repetition to the next, from half
    // way to the first change: a walk shorter than k calls sees a change
    // in the share of repetitions its length gives.
    static std::map<std::pair<int64_t, int64_t>, size_t> counted;
    auto found =
        counted.try_emplace({state.range(0), state.range(1)}, every / 2);
    size_t &calls = found.first->second;
    size_t changes = 0, walks = 0;
    for (auto _ : state) {
        const bool all = walk_all(c, [&](size_t) {
            if (++calls % every != 0) return;
            state.PauseTiming();
            const std::string path =
                unrelated + std::to_string(changes / 2) + ".txt";
            if (changes % 2 == 0) {
                int fd =
                    open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd >= 0) close(fd);
            } else {
                (void)unlink(path.c_str());
            }
            ++changes;
            state.ResumeTiming();
        });
        ++walks;
        if (!all) {
            state.SkipWithError("the walk did not list every archive in order");
            break;
        }
    }
    if (changes % 2 != 0)
        (void)unlink(
            (unrelated + std::to_string(changes / 2) + ".txt").c_str());
    state.counters["calls_between_changes"] = static_cast<double>(every);
    state.counters["changes_per_walk"] =
        static_cast<double>(changes) /
        static_cast<double>(std::max<size_t>(walks, 1));
}

// GETNEXT on the middle key of a directory changed before every call (not
// timed) in a way that lets any kept listing go: the directory's own times
// set (a change of the directory itself, not of a name).  Each call reads
// the directory.
void BM_GetnextAfterOwnChange(benchmark::State &state) {
    const Catalogue &c = use_catalogue(state, "-touched");
    if (state.error_occurred()) return;
    const Key &key = c.keys[c.keys.size() / 2];
    sysmgrcmi_core_entry entry{};
    if (getnext(key, entry) != 0 ||
        entry.pid != c.keys[c.keys.size() / 2 + 1].pid) {
        state.SkipWithError("GETNEXT answered the wrong archive");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        (void)utimensat(AT_FDCWD, c.dir.c_str(), nullptr, 0);
        state.ResumeTiming();
        uint32_t result = getnext(key, entry);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(entry);
    }
}

// GETNEXT on the middle key of a directory where an archive (of a ninth
// module, after the key's) is added or removed in turn before every call
// (not timed).
void BM_GetnextAfterArchiveChange(benchmark::State &state) {
    const Catalogue &c = use_catalogue(state, "-archive");
    if (state.error_occurred()) return;
    const Key &key = c.keys[c.keys.size() / 2];
    const std::string added = c.dir + "/core_0x902_late_log.1.tar.gz";
    sysmgrcmi_core_entry entry{};
    if (getnext(key, entry) != 0 ||
        entry.pid != c.keys[c.keys.size() / 2 + 1].pid) {
        state.SkipWithError("GETNEXT answered the wrong archive");
        return;
    }
    bool present = false;
    for (auto _ : state) {
        state.PauseTiming();
        if (present) {
            (void)unlink(added.c_str());
        } else {
            int fd = open(added.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0) close(fd);
        }
        present = !present;
        state.ResumeTiming();
        uint32_t result = getnext(key, entry);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(entry);
    }
    if (present) (void)unlink(added.c_str());
}

// Whole walks while archives arrive: before every call, until N have come
// (not timed), one archive is added to the directory, of a ninth module
// that the walk reaches only after the N it started with, with a process
// of the list and a pid of its own; so the walk hands out the N archives it
// started with and then the N that came, 2N in all, against a walk of 2N
// archives of an unchanged directory.  Between walks the N that came are
// removed, and the listing read again (not timed).
void BM_GetnextWalkGrowing(benchmark::State &state) {
    const Catalogue &c = use_catalogue(state, "-growing");
    if (state.error_occurred()) return;
    const size_t n = c.keys.size();
    std::vector<std::string> added;
    added.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        char name[128];
        snprintf(name, sizeof name, "/core_0x902_%s_log.%zu.tar.gz",
                 kProcesses[(k * 5 + k / 7) % kProcessCount], 10'000'000 + k);
        added.push_back(c.dir + name);
    }
    const auto settle = [&] {
        for (const std::string &path : added) (void)unlink(path.c_str());
        sysmgrcmi_core_entry entry{};
        (void)getnext(c.keys[n / 2], entry);
    };
    settle();
    for (auto _ : state) {
        sysmgrcmi_core_entry entry{};
        char name[sizeof entry.proc_name] = "";
        uint32_t entity = 0, instance = 0;
        size_t came = 0, found = 0;
        bool right = true;
        for (;;) {
            if (came < n) {
                state.PauseTiming();
                const int fd = open(added[came++].c_str(),
                                    O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd >= 0) close(fd);
                state.ResumeTiming();
            }
            if (sysmgrcmi_get_core_entry(1, entity, name, instance,
                                         SYSMGRCMI_CORE_GETNEXT, &entry) != 0)
                break;
            right = right && (found < n ? entry.pid == c.keys[found].pid
                                        : entry.mod_num == 9);
            ++found;
            entity = entry.entity_index;
            memcpy(name, entry.proc_name, sizeof name);
            instance = entry.instance;
        }
        state.PauseTiming();
        settle();
        state.ResumeTiming();
        if (!right || found != 2 * n) {
            state.SkipWithError("the walk did not hand out every archive");
            break;
        }
    }
}

void core_sizes(benchmark::internal::Benchmark *b) {
    b->Arg(16)->Arg(1024)->Arg(16384)->UseRealTime();
}

BENCHMARK(BM_CoreFloor)->Name("core/floor")->Apply(core_sizes)->Arg(200000);
BENCHMARK(BM_CoreWalkFloor)
    ->Name("core/walk_floor")
    ->Arg(1024)
    ->Arg(16384)
    ->Arg(200000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetnextWalkChanging)
    ->Name("core/getnext_walk_changing")
    ->Args({16384, 0})
    ->Args({16384, 100})
    ->Args({200000, 0})
    ->Args({200000, 100})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetnextAfterOwnChange)
    ->Name("core/getnext_after_own_change")
    ->Arg(1024)
    ->Arg(16384)
    ->Arg(200000)
    ->UseRealTime();
BENCHMARK(BM_GetnextAfterArchiveChange)
    ->Name("core/getnext_after_archive_change")
    ->Arg(1024)
    ->Arg(16384)
    ->Arg(200000)
    ->UseRealTime();
BENCHMARK(BM_GetnextChanged)
    ->Name("core/getnext_changed")
    ->Arg(1024)
    ->Arg(16384)
    ->UseRealTime();
BENCHMARK(BM_GetnextFirst)->Name("core/getnext_first")->Apply(core_sizes);
BENCHMARK(BM_GetnextMiddle)
    ->Name("core/getnext_middle")
    ->Apply(core_sizes)
    ->Arg(200000);
BENCHMARK(BM_GetnextLast)->Name("core/getnext_last")->Apply(core_sizes);
BENCHMARK(BM_Get)->Name("core/get")->Apply(core_sizes);
BENCHMARK(BM_Uri)->Name("core/uri")->Apply(core_sizes);
BENCHMARK(BM_GetnextWalk)
    ->Name("core/getnext_walk")
    ->Arg(1024)
    ->Arg(16384)
    ->Arg(32768)
    ->Arg(200000)
    ->Arg(400000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetnextWalkGrowing)
    ->Name("core/getnext_walk_growing")
    ->Arg(16384)
    ->Arg(200000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
