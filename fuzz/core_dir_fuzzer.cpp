// A core directory of fuzzed names: GET, a whole GETNEXT walk and URI
// resolution over it.  Every answer is predicted from the documented steps
// (the listing itself comes from scandir with the library's filter and
// order, so ties and unusual names list as the library lists them) and
// compared field by field.  Every whole GETNEXT walk must also visit each
// archive it can key exactly once, in the walk's order, and end.
//
// Input: three bytes, then '/'-separated fields ('/' is the one byte a name
// cannot hold).
//   0   entity index of the GET key (21 + value % 20: 22 to 37 are modules
//       1 to 16, the others do not convert)
//   1   instance of the GET key
//   2   module of the extra URI (value % 20)
//   field 0       the GET key's process name, and the extra URI's pid text
//   fields 1...   names of the files in the core directory; a first byte
//                 1, 2 or 3 makes the entry (named without that byte) a
//                 dangling symbolic link, a directory, or a link to itself

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/archive_names.h"
#include "core/kept_listing.h"
#include "fuzz_support.h"
#include "sysmgrcmi.h"
#include "sysmgrsim.h"
#include "testing/test_control.h"
#include "toolbox/archive_name.h"

using fuzz_support::long32;
using fuzz_support::ulong32;

namespace {

constexpr char kDir[] = "/tmp/core";
constexpr uint32_t kEntityBase = 22, kSlots = 16;
constexpr size_t kMaxNames = 48;

// The whole path of a name: never cut to the library's 256-byte buffer.
std::string whole_path(const std::string &name) {
    return std::string(kDir) + "/" + name;
}

bool fits_path_buffer(const std::string &path) {
    return path.size() < SYSMGRCMI_CORE_PATH_SIZE;
}

// 0 when the name's status can be had, else the errno it fails with.
int status_errno(const std::string &name) {
    struct stat st;
    return stat(whole_path(name).c_str(), &st) == 0 ? 0 : errno;
}

// A status failure the walk passes over: the archive is gone or cannot be
// followed.
bool passed_over_errno(int err) {
    return err == ENOENT || err == ELOOP || err == ENOTDIR;
}

// The names scandir lists under the patterns the call sets.
std::vector<std::string> listing(int (*order)(const struct dirent **,
                                              const struct dirent **)) {
    struct dirent **list = nullptr;
    const int n = scandir(kDir, &list, filename_select, order);
    FUZZ_CHECK(n >= 0);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        names.emplace_back(list[i]->d_name);
        free(list[i]);
    }
    free(list);
    return names;
}

// On a difference: the call, both answers and the directory as listed.
void report(const char *call, uint32_t entity, const std::string &key,
            uint32_t instance, uint32_t got, uint32_t want) {
    fprintf(stderr, "%s of (%u, \"%s\", %u): 0x%08X, predicted 0x%08X\n", call,
            entity, key.c_str(), instance, got, want);
    for (const auto &n : listing(sysmgrcmi::core::filename_compare_func)) {
        struct stat st;
        const bool ok = lstat((std::string(kDir) + "/" + n).c_str(), &st) == 0;
        fprintf(stderr, "  %s (%s)\n", n.c_str(),
                !ok                   ? "gone"
                : S_ISLNK(st.st_mode) ? "link"
                : S_ISDIR(st.st_mode) ? "directory"
                                      : "file");
    }
}

// The answer for the chosen path: its status record (taken on the whole
// path, by GET and GETNEXT alike), then its name parsed; passed counts the
// archives of the answer's process GETNEXT passed over just before it.
uint32_t finish(const std::string &path, uint32_t key_entity,
                const char *key_name, uint32_t instance, bool getnext,
                sysmgrcmi_core_entry &e, uint32_t passed = 0) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return SYSMGRCMI_ERRNO_CODE(errno);
    const char *name = strrchr(path.c_str(), '/') + 1;
    const char *first = strchr(name, '_');
    if (first == nullptr) return SYSMGRCMI_ERR_NOT_FOUND;
    const char *second = strchr(first + 1, '_');
    if (second == nullptr) return SYSMGRCMI_ERR_NOT_FOUND;
    const uint32_t module =
        (static_cast<uint32_t>(long32(first + 1, 0)) >> 8) & 0xFF;
    const int64_t slot = int64_t{module} - 1;
    if (slot < 0 || slot >= kSlots) return SYSMGRCMI_ERR_NOT_FOUND;
    const uint32_t entity = kEntityBase + static_cast<uint32_t>(slot);
    const char *last = strrchr(second + 1, '_');
    if (last == nullptr) return SYSMGRCMI_ERR_NOT_FOUND;
    const char *dot = strchr(last + 1, '.');
    if (dot == nullptr || strchr(dot + 1, '.') == nullptr)
        return SYSMGRCMI_ERR_NOT_FOUND;
    const std::string proc =
        std::string(second + 1, last).substr(0, sizeof e.proc_name - 1);

    e.instance = !getnext                                   ? instance
                 : entity == key_entity && proc == key_name ? instance + 1
                                                            : 1;
    e.instance += passed;
    e.entity_index = entity;
    snprintf(e.proc_name, sizeof e.proc_name, "%s", proc.c_str());
    e.mod_num = module;
    e.pid = long32(dot + 1, 10);
    e.file_stat_value = static_cast<uint32_t>(st.st_mtime);
    return 0;
}

bool converts(uint32_t entity) {
    return entity >= kEntityBase && entity - kEntityBase < kSlots;
}

uint32_t expected_get(uint32_t entity, const char *name, uint32_t instance,
                      sysmgrcmi_core_entry &e) {
    if (instance == 0) return SYSMGRCMI_ERR_INVALID_ARG;
    if (!converts(entity)) return SYSMGRCMI_ERR_NOT_FOUND;
    sysmgrcmi::core::set_filename_pattern(name);
    sysmgrcmi::core::set_filename_id_prefix_module(entity - kEntityBase + 1);
    const auto names = listing(sysmgrcmi::core::filename_compare_func);
    if (names.size() < instance) return SYSMGRCMI_ERR_NOT_FOUND;
    return finish(whole_path(names[instance - 1]), entity, name, instance,
                  false, e);
}

// A name the walk can hand out and key again, and where it places it:
// module (strtoul base 16 after the first '_'), process name (from the
// second '_' to the first "_log." after the first '_', under 100 bytes),
// and the parse reading the same module (strtol base 0) and process name
// (up to the last '_') and finding the pid's two '.'.
struct WalkPlace {
    uint32_t module;
    std::string proc;
    size_t position;  // in the catalogue listing
};

bool walk_place(const std::string &s, size_t position, WalkPlace &out) {
    const char *name = s.c_str();
    const char *u = strchr(name, '_');
    if (u == nullptr) return false;
    const char *second = strchr(u + 1, '_');
    const char *log = strstr(u + 1, "_log.");
    if (second == nullptr || log == nullptr || log <= second) return false;
    const std::string proc(second + 1, log);
    if (proc.size() >= SYSMGRCMI_PROC_NAME_SIZE) return false;
    const char *last = strrchr(second + 1, '_');
    if (std::string(second + 1, last) != proc) return false;
    const char *dot = strchr(last + 1, '.');
    if (dot == nullptr || strchr(dot + 1, '.') == nullptr) return false;
    const uint32_t module = (ulong32(u + 1, 16) >> 8) & 0xFF;
    if (((static_cast<uint32_t>(long32(u + 1, 0)) >> 8) & 0xFF) != module)
        return false;
    out = {module, proc, position};
    return true;
}

bool walk_before(const WalkPlace &a, const WalkPlace &b) {
    if (a.module != b.module) return a.module < b.module;
    if (a.proc.size() != b.proc.size()) return a.proc.size() < b.proc.size();
    return memcmp(a.proc.data(), b.proc.data(), a.proc.size()) < 0;
}

// The listing's keyable names in the walk's order (equal places keep the
// catalogue order).
std::vector<std::string> walk_order(const std::vector<std::string> &names) {
    std::vector<WalkPlace> places;
    for (size_t i = 0; i < names.size(); ++i) {
        WalkPlace w;
        if (walk_place(names[i], i, w)) places.push_back(w);
    }
    std::stable_sort(places.begin(), places.end(), walk_before);
    std::vector<std::string> ordered;
    for (const auto &w : places) ordered.push_back(names[w.position]);
    return ordered;
}

uint32_t expected_getnext(uint32_t entity, const char *key, uint32_t instance,
                          sysmgrcmi_core_entry &e) {
    const uint32_t key_module = converts(entity) ? entity - kEntityBase + 1 : 0;
    sysmgrcmi::core::set_filename_pattern("0x");
    sysmgrcmi::core::set_filename_id_prefix("0x");
    const auto names = listing(sysmgrcmi::core::filename_compare_func);
    if (names.empty()) return SYSMGRCMI_ERR_NOT_FOUND;
    const WalkPlace wanted{key_module, key, 0};
    uint32_t occurrence = 0;
    // Archives passed over for want of a status, in a row, of one place.
    uint32_t passed = 0;
    WalkPlace passed_at{};
    for (const auto &s : walk_order(names)) {
        WalkPlace w;
        (void)walk_place(s, 0, w);
        if (walk_before(w, wanted)) continue;
        if (!walk_before(wanted, w) && ++occurrence <= instance) continue;
        // The walk stops here unless the module has no entity index or the
        // archive's status cannot be had.
        if (w.module < 1 || w.module > kSlots) {
            if (!walk_before(wanted, w)) --occurrence;
            continue;
        }
        const bool same_place = passed > 0 && !walk_before(w, passed_at) &&
                                !walk_before(passed_at, w);
        if (const int err = status_errno(s); err != 0) {
            if (!passed_over_errno(err)) return SYSMGRCMI_ERRNO_CODE(err);
            passed = same_place ? passed + 1 : 1;
            passed_at = w;
            continue;
        }
        return finish(whole_path(s), entity, key, instance, true, e,
                      same_place ? passed : 0);
    }
    return SYSMGRCMI_ERR_NOT_FOUND;
}

// The URI resolution of module and pid: the alphabetically first of the
// names the filter takes under the pid's text and the module's prefix.
uint32_t expected_uri(const std::vector<std::string> &created, int32_t module,
                      int32_t pid, std::string &path) {
    if (module < 0 || pid < 0) return SYSMGRCMI_ERR_INVALID_ARG;
    char pattern[16], prefix[16];
    snprintf(pattern, sizeof pattern, "%u", static_cast<uint32_t>(pid));
    snprintf(prefix, sizeof prefix, "0x%X", static_cast<uint32_t>(module));
    const std::string cut = fuzz_support::cut_prefix(prefix);
    std::vector<std::string> matches;
    for (const auto &n : created)
        if (fuzz_support::select_name(n.c_str(), pattern, cut.c_str()))
            matches.push_back(n);
    if (matches.empty()) return SYSMGRCMI_ERR_NOT_FOUND;
    path = whole_path(*std::min_element(matches.begin(), matches.end()));
    if (!fits_path_buffer(path)) return SYSMGRCMI_ERRNO_CODE(ENAMETOOLONG);
    return matches.size() == 1 ? 0 : SYSMGRCMI_ERR_MULTIPLE_MATCHES;
}

void check_uri(const std::vector<std::string> &created, int32_t module,
               int32_t pid) {
    char uri[64];
    snprintf(uri, sizeof uri, "core://%d/%d", module, pid);
    std::string expected_path;
    const uint32_t expected = expected_uri(created, module, pid, expected_path);
    const char *path = "untouched";
    const uint32_t result = sysmgrcmi_core_uri_to_path(1, uri, &path);
    FUZZ_CHECK(result == expected);
    if (result == 0 || result == SYSMGRCMI_ERR_MULTIPLE_MATCHES)
        FUZZ_CHECK(path == expected_path);
    else
        FUZZ_CHECK(strcmp(path, "untouched") == 0);
}

// The calls on one state of the directory: GET and GETNEXT on the input's
// key, a whole GETNEXT walk, and URI resolutions.
void check_calls(const std::vector<std::string> &created,
                 const std::string &key, uint32_t get_entity,
                 uint32_t get_instance, int32_t uri_module) {
    // GET on the input's key.
    {
        sysmgrcmi_core_entry e, expected;
        memset(&e, 0xA5, sizeof e);
        expected = e;
        const uint32_t want =
            expected_get(get_entity, key.c_str(), get_instance, expected);
        const uint32_t got = sysmgrcmi_get_core_entry(
            1, get_entity, key.c_str(), get_instance, SYSMGRCMI_CORE_GET, &e);
        if (got != want)
            report("GET", get_entity, key, get_instance, got, want);
        FUZZ_CHECK(got == want);
        FUZZ_CHECK(memcmp(&e, &expected, sizeof e) == 0);
    }

    // GETNEXT on the input's key.
    {
        sysmgrcmi_core_entry e, expected;
        memset(&e, 0xA5, sizeof e);
        expected = e;
        const uint32_t want =
            expected_getnext(get_entity, key.c_str(), get_instance, expected);
        const uint32_t got =
            sysmgrcmi_get_core_entry(1, get_entity, key.c_str(), get_instance,
                                     SYSMGRCMI_CORE_GETNEXT, &e);
        if (got != want)
            report("GETNEXT", get_entity, key, get_instance, got, want);
        FUZZ_CHECK(got == want);
        FUZZ_CHECK(memcmp(&e, &expected, sizeof e) == 0);
    }

    // A whole GETNEXT walk from before the first archive hands out each
    // keyable archive of a module with an entity index whose status can be
    // had (whatever its path's length) exactly once and ends: within
    // (archives + 1) calls; it ends on the code of the first status that
    // fails otherwise than as gone or not to be followed.
    sysmgrcmi::core::set_filename_pattern("0x");
    sysmgrcmi::core::set_filename_id_prefix("0x");
    std::vector<std::tuple<uint32_t, std::string, int32_t>> keyable;
    uint32_t walk_end = SYSMGRCMI_ERR_NOT_FOUND;
    for (const auto &n :
         walk_order(listing(sysmgrcmi::core::filename_compare_func))) {
        WalkPlace w;
        (void)walk_place(n, 0, w);
        if (w.module < 1 || w.module > kSlots) continue;
        if (const int err = status_errno(n); err != 0) {
            if (passed_over_errno(err)) continue;
            walk_end = SYSMGRCMI_ERRNO_CODE(err);
            break;
        }
        const char *dot = strchr(strrchr(n.c_str(), '_') + 1, '.');
        keyable.emplace_back(w.module, w.proc, long32(dot + 1, 10));
    }
    uint32_t entity = 5, instance = 0;
    std::string name;
    std::vector<std::tuple<uint32_t, std::string, int32_t>> visited;
    uint32_t result = 0;
    for (size_t calls = 0; calls <= created.size() + 1; ++calls) {
        sysmgrcmi_core_entry e, expected;
        memset(&e, 0x5A, sizeof e);
        expected = e;
        const uint32_t want =
            expected_getnext(entity, name.c_str(), instance, expected);
        result = sysmgrcmi_get_core_entry(1, entity, name.c_str(), instance,
                                          SYSMGRCMI_CORE_GETNEXT, &e);
        if (result != want)
            report("GETNEXT", entity, name, instance, result, want);
        FUZZ_CHECK(result == want);
        FUZZ_CHECK(memcmp(&e, &expected, sizeof e) == 0);
        if (result != 0) break;
        FUZZ_CHECK(memchr(e.proc_name, '\0', sizeof e.proc_name) != nullptr);
        visited.emplace_back(e.mod_num, e.proc_name, e.pid);
        entity = e.entity_index;
        name = e.proc_name;
        instance = e.instance;
    }
    FUZZ_CHECK(result == walk_end);
    FUZZ_CHECK(visited == keyable);

    // URI resolution of the module and pid that the first names carry
    // (read loosely: the id after the first '_', the number after the
    // first "_log."), and of the key.
    for (size_t i = 0; i < created.size() && i < 8; ++i) {
        const char *n = created[i].c_str();
        const char *u = strchr(n, '_');
        const char *log = strstr(n, "_log.");
        const uint32_t module =
            u != nullptr ? (ulong32(u + 1, 16) >> 8) & 0xFF : 0;
        check_uri(created, static_cast<int32_t>(module),
                  log != nullptr ? long32(log + 5, 10) : 0);
    }
    check_uri(created, uri_module, long32(key.c_str(), 0));
}

// Whether the catalogue order is a strict order over the directory's names
// (else each call lists for itself, as scandir sorts).
bool order_is_strict() {
    bool no_second = false, zero = false;
    sysmgrcmi::core::set_filename_pattern("");
    sysmgrcmi::core::set_filename_id_prefix("");
    for (const auto &n : listing(nullptr)) {
        const auto kind = sysmgrcmi::catalogue_name_length_kind(n.c_str());
        no_second |= kind == sysmgrcmi::NameLengthKind::kNoSecondUnderscore;
        zero |= kind == sysmgrcmi::NameLengthKind::kZero;
    }
    return !(no_second && zero);
}

// One change, read from the input: the first name removed, the second
// renamed to the key's text, or the key's text created.
void change_directory(std::vector<std::string> &created,
                      const std::string &key) {
    const bool key_usable =
        !key.empty() && key.size() <= 255 && key != "." && key != ".." &&
        key.find('/') == std::string::npos &&
        std::find(created.begin(), created.end(), key) == created.end();
    if (!created.empty()) {
        const std::string path = std::string(kDir) + "/" + created[0];
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            FUZZ_CHECK(rmdir(path.c_str()) == 0);
        else
            FUZZ_CHECK(unlink(path.c_str()) == 0);
        created.erase(created.begin());
    }
    if (!key_usable) return;
    const std::string to = std::string(kDir) + "/" + key;
    if (!created.empty() && key.size() % 2 == 0) {
        FUZZ_CHECK(rename((std::string(kDir) + "/" + created[0]).c_str(),
                          to.c_str()) == 0);
        created[0] = key;
    } else {
        fuzz_support::write_bytes(to.c_str(), "", 0);
        created.push_back(key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_support::enter_sandbox_or_die();
    FUZZ_CHECK(mkdir(kDir, 0755) == 0);
    sim_reset();
    sim_set_directory(6, kDir);
    sysmgrcmi::testing::test_control(
        {sysmgrcmi::testing::TestOp::kSettleMargin, 0});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const uint32_t get_entity = 21 + data[0] % 20;
    const uint32_t get_instance = data[1];
    const int32_t uri_module = data[2] % 20;
    auto fields = fuzz_support::split(data + 3, size - 3, '/');
    const std::string key = fields[0].substr(0, fields[0].find('\0'));

    std::vector<std::string> created;
    for (size_t i = 1; i < fields.size() && created.size() < kMaxNames; ++i) {
        const std::string &n = fields[i];
        if (n.empty() || n.size() > 255 || n.find('\0') != std::string::npos)
            continue;
        const std::string name =
            n[0] >= '\x01' && n[0] <= '\x03' ? n.substr(1) : n;
        if (name.empty() || name == "." || name == ".." ||
            std::find(created.begin(), created.end(), name) != created.end())
            continue;
        const std::string path = std::string(kDir) + "/" + name;
        if (n[0] == '\x01')
            FUZZ_CHECK(symlink("nowhere", path.c_str()) == 0);
        else if (n[0] == '\x02')
            FUZZ_CHECK(mkdir(path.c_str(), 0755) == 0);
        else if (n[0] == '\x03')
            FUZZ_CHECK(symlink(name.c_str(), path.c_str()) == 0);
        else
            fuzz_support::write_bytes(path.c_str(), "", 0);
        created.push_back(name);
    }
    const size_t fds = fuzz_support::open_fd_count();

    // Every call answers as a fresh listing would, whether it reuses the
    // kept listing, reads and keeps one, or lists for itself: the calls on
    // the directory as created, and again after a change.
    const uint64_t readings =
        static_cast<uint64_t>(sysmgrcmi::testing::test_control(
            {sysmgrcmi::testing::TestOp::kDirectoryReadings}));
    check_calls(created, key, get_entity, get_instance, uri_module);
    FUZZ_CHECK(static_cast<uint64_t>(sysmgrcmi::testing::test_control(
                   {sysmgrcmi::testing::TestOp::kDirectoryReadings})) -
                   readings <=
               (order_is_strict() ? 1 : 2 * (created.size() + 64)));
    FUZZ_CHECK(testing_support::wait_out_the_tick(kDir));
    change_directory(created, key);
    check_calls(created, key, get_entity, get_instance, uri_module);
    // No kept listing may outlive the input: a call on a directory that
    // does not exist lets it go.
    sim_set_directory(6, "/nonexistent");
    const char *path = nullptr;
    FUZZ_CHECK(sysmgrcmi_core_uri_to_path(1, "core://1/1", &path) ==
               SYSMGRCMI_ERR_NOT_FOUND);
    sim_set_directory(6, kDir);

    FUZZ_CHECK(fuzz_support::open_fd_count() == fds);
    fuzz_support::empty_directory(kDir);
    return 0;
}
