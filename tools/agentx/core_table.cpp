#include "core_table.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/wire.h"

namespace agentx {

namespace {

// Bounds on a GETNEXT's steps through the catalogue: a walk whose answers
// do not increase, or skip too many unusable names, ends the table there.
constexpr size_t kMaxSteps = 1000000;
constexpr oid kMaxU32 = 0xFFFFFFFFu;

constexpr oid kMaxNameLength = 99;

// A key after every archive of the entity's module: the longest name, of
// bytes above any name's, at the last instance.
CoreSource::Key last_key_of(uint32_t entity) {
    return {entity, std::string(kMaxNameLength, '\xff'), 0xFFFFFFFFu};
}

}  // namespace

bool CoreSource::DirStamp::operator==(const DirStamp &o) const {
    return present == o.present && path == o.path && dev == o.dev &&
           ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
}

void CoreSource::refresh() {
    DirStamp now;
    if (const char *dir = sysmgrcmi_dir_get(handle_, SYSMGR_DIR_CORE, 0)) {
        now.path = dir;
        struct stat st {};
        if (stat(now.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            now.present = true;
            now.dev = st.st_dev;
            now.ino = st.st_ino;
            now.mtime = st.st_mtim;
        }
    }
    if (!(now == stamp_)) last_failure_ = 0;
    stamp_ = now;
}

CoreSource::Status CoreSource::status() const {
    if (!stamp_.present) return kNoCoreDirectory;
    return last_failure_ != 0 ? kCallFailed : kOk;
}

void CoreSource::note(uint32_t rc) {
    // Not found is the end of the table, or a row that is not there.
    if (rc != SYSMGRCMI_SUCCESS && rc != SYSMGRCMI_ERR_NOT_FOUND)
        last_failure_ = rc;
}

Row CoreSource::row_of(const sysmgrcmi_core_entry &e) {
    Row row;
    append_core_index(e.entity_index, e.proc_name, e.instance, &row.index);
    char uri[64];
    (void)snprintf(uri, sizeof uri, "core://%u/%d", e.mod_num, e.pid);
    const char *path = nullptr;
    // The path only when the URI names this one archive.
    std::string path_text;
    if (sysmgrcmi_core_uri_to_path(handle_, uri, &path) == SYSMGRCMI_SUCCESS &&
        path != nullptr)
        path_text = path;
    row.cells = {Value::unsigned32(e.mod_num), Value::integer32(e.pid),
                 Value::octets(date_and_time(e.file_stat_value)),
                 Value::octets(path_text)};
    return row;
}

std::optional<CoreSource::Answer> CoreSource::ask_next(const Key &start) {
    Key key = start;
    for (size_t step = 0; step < kMaxSteps; ++step) {
        sysmgrcmi_core_entry e{};
        const uint32_t rc =
            sysmgrcmi_get_core_entry(handle_, key.entity, key.name.c_str(),
                                     key.instance, SYSMGRCMI_CORE_GETNEXT, &e);
        note(rc);
        if (rc != SYSMGRCMI_SUCCESS) return std::nullopt;
        e.proc_name[sizeof e.proc_name - 1] = '\0';
        Key found{e.entity_index, e.proc_name, e.instance};
        if (valid_process_name(found.name)) {
            Answer a{found, {}, e};
            append_core_index(found.entity, found.name, found.instance,
                              &a.index);
            return a;
        }
        // A name that cannot be an index: step over it, as long as it
        // moves the walk on.
        if (found.name.empty() || !(key < found)) return std::nullopt;
        key = found;
    }
    return std::nullopt;
}

bool CoreSource::exact(const oid *index, size_t len, Row *row) {
    CoreKey key;
    if (!decode_core_index(index, len, &key)) return false;
    // The library's GET counts every archive whose name holds the process
    // name and whose id starts as the module's does, so its n-th can be
    // another archive than the walk's n-th of that process.  The walk's
    // row at (entity, name, n) is the GETNEXT answer after (entity, name,
    // n - 1), when that answer has this very key.
    sysmgrcmi_core_entry e{};
    const uint32_t rc =
        sysmgrcmi_get_core_entry(handle_, key.entity, key.name.c_str(),
                                 key.instance - 1, SYSMGRCMI_CORE_GETNEXT, &e);
    note(rc);
    if (rc != SYSMGRCMI_SUCCESS) return false;
    e.proc_name[sizeof e.proc_name - 1] = '\0';
    if (e.entity_index != key.entity || key.name != e.proc_name ||
        e.instance != key.instance)
        return false;
    *row = row_of(e);
    return true;
}

bool CoreSource::after(const oid *index, size_t len, Row *row) {
    // The greatest key that orders at or before the index: from it the
    // library's GETNEXT reaches the first row after the index, or a row
    // before it from which the walk goes on.
    Key key{0, "", 0};
    if (len > 0) {
        if (index[0] > kMaxU32) return false;
        key.entity = static_cast<uint32_t>(index[0]);
        const oid n = len > 1 ? index[1] : 0;
        if (n > kMaxNameLength) {
            key = last_key_of(key.entity);
        } else if (n >= 1 && len >= 2 + n) {
            std::string name;
            bool whole = true;
            for (size_t i = 0; i < n && whole; ++i) {
                const oid c = index[2 + i];
                whole = c >= 1 && c <= 0xFF;
                if (whole) name.push_back(static_cast<char>(c));
            }
            if (whole) {
                key.name = std::move(name);
                if (len > 2 + n)
                    key.instance = static_cast<uint32_t>(
                        index[2 + n] > kMaxU32 ? kMaxU32 : index[2 + n]);
            }
        }
    }
    std::optional<Oid> previous;
    for (size_t step = 0; step < kMaxSteps; ++step) {
        std::optional<Answer> a = ask_next(key);
        if (!a) return false;
        const Oid &at = a->index;
        if (previous && snmp_oid_compare(at.data(), at.size(), previous->data(),
                                         previous->size()) <= 0)
            return false;  // the catalogue does not move on
        if (snmp_oid_compare(at.data(), at.size(), index, len) > 0) {
            *row = row_of(a->entry);
            return true;
        }
        previous = at;
        // A row of a lower entity than asked: every row of its module is
        // before the index, so go on from the module's end.
        key = len > 0 && at[0] < index[0] ? last_key_of(a->key.entity) : a->key;
    }
    return false;
}

}  // namespace agentx
