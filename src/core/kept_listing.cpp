// The core directory's names read for a call, and the one listing kept
// between calls while the directory provably has not changed.

#include "core/kept_listing.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "core/archive_names.h"
#include "toolbox/ownership.h"

namespace sysmgrcmi::core {
namespace {

constexpr int64_t kSettleMarginNs = 2'000'000'000;

constinit int64_t settle_margin_cut_ns = 0;
constinit bool reuse_off = false;
constinit uint64_t readings = 0;

int64_t nanoseconds_of(const struct timespec &t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// What one status of the directory's path shows.
struct DirStatus {
    uint64_t device;
    uint64_t inode;
    int64_t mtime_ns;
    int64_t ctime_ns;

    bool operator==(const DirStatus &) const = default;
};

bool status_of(const char *dir, DirStatus &out) {
    struct stat st;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    out = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
           nanoseconds_of(st.st_mtim), nanoseconds_of(st.st_ctim)};
    return true;
}

// The kept listing and what it was read under.
struct Kept {
    DirectoryNames *names;
    char dir[100];
    DirStatus status;
    uid_t uid;
    gid_t gid;
};

constinit Kept kept{};

void drop_kept() {
    DirectoryNames::release(kept.names);
    kept.names = nullptr;
}

// Grows block to hold at least needed elements; false when it cannot.
template <typename T>
bool reserve(MallocPtr<T> &block, size_t &capacity, size_t needed) {
    if (needed <= capacity) return true;
    size_t grown = capacity < 64 ? 64 : capacity;
    while (grown < needed) {
        if (grown > SIZE_MAX / 2 / sizeof(T)) return false;
        grown *= 2;
    }
    void *moved = realloc(block.get(), grown * sizeof(T));
    if (moved == nullptr) return false;
    (void)block.release();
    block.reset(static_cast<T *>(moved));
    capacity = grown;
    return true;
}

}  // namespace

void count_directory_reading() {
    ++readings;
}

uint64_t directory_readings() {
    return readings;
}

void set_listing_reuse_for_testing(bool on) {
    reuse_off = !on;
}

void set_settle_margin_for_testing(int64_t nanoseconds) {
    settle_margin_cut_ns = kSettleMarginNs - nanoseconds;
}

const char *DirectoryNames::nth_selected(uint32_t instance) const {
    uint32_t seen = 0;
    for (size_t i = 0; i < count_; ++i) {
        const char *name = name_of(entries_[i]);
        if (passes_patterns(name, name + entries_[i].underscore) &&
            ++seen == instance)
            return name;
    }
    return nullptr;
}

size_t DirectoryNames::select_alphabetical(const char *&first) const {
    size_t selected = 0;
    const Entry *best = nullptr;
    for (size_t i = 0; i < count_; ++i) {
        const Entry &e = entries_[i];
        const char *name = name_of(e);
        if (!passes_patterns(name, name + e.underscore)) continue;
        ++selected;
        if (best == nullptr) {
            best = &e;
            continue;
        }
        // alphasort's order; a stable sort keeps ties in reading order.
        const int order = strcoll(name, name_of(*best));
        if (order < 0 || (order == 0 && e.rank < best->rank)) best = &e;
    }
    first = best != nullptr ? name_of(*best) : nullptr;
    return selected;
}

DirectoryNames *DirectoryNames::read(const char *dir) {
    count_directory_reading();
    DirPtr stream(opendir(dir));
    if (stream == nullptr) return nullptr;

    MallocPtr<char> bytes;
    MallocPtr<Entry> entries;
    size_t byte_count = 0, byte_capacity = 0, count = 0, capacity = 0;
    bool no_second_underscore = false, zero_length = false;
    for (;;) {
        errno = 0;
        const struct dirent *entry = readdir(stream.get());
        if (entry == nullptr) {
            if (errno != 0) return nullptr;
            break;
        }
        const char *name = entry->d_name;
        if (!passes_fixed_tests(name)) continue;
        const size_t size = strlen(name) + 1;
        if (byte_count + size > UINT32_MAX || count >= UINT32_MAX ||
            !reserve(bytes, byte_capacity, byte_count + size) ||
            !reserve(entries, capacity, count + 1))
            return nullptr;
        memcpy(bytes.get() + byte_count, name, size);
        entries.get()[count] = {
            static_cast<uint32_t>(byte_count), static_cast<uint32_t>(count),
            static_cast<uint32_t>(strchr(name, '_') - name)};
        switch (catalogue_name_length_kind(name)) {
            case NameLengthKind::kNoSecondUnderscore:
                no_second_underscore = true;
                break;
            case NameLengthKind::kZero:
                zero_length = true;
                break;
            case NameLengthKind::kOther:
                break;
        }
        byte_count += size;
        ++count;
    }
    stream.reset();
    // A name without a second '_' ties with every name of process-name
    // length 0, which themselves order by pid: with both present the
    // catalogue order is no strict weak order, and only scandir's own sort
    // of the filtered names gives its answer.
    if (no_second_underscore && zero_length) return nullptr;

    const char *text = bytes.get();
    Entry *first = entries.get();
    std::sort(first, first + count, [text](const Entry &a, const Entry &b) {
        const int order = compare_archive_names(text + a.name, text + b.name);
        return order != 0 ? order < 0 : a.rank < b.rank;
    });

    size_t listed = 0;
    for (size_t i = 0; i < count; ++i)
        if (passes_patterns(text + first[i].name,
                            text + first[i].name + first[i].underscore,
                            kGetNextPattern, kGetNextPattern))
            ++listed;
    if (listed > (SIZE_MAX - sizeof(DirectoryNames)) / sizeof(WalkKey))
        return nullptr;
    void *block = calloc(1, sizeof(DirectoryNames) + listed * sizeof(WalkKey));
    if (block == nullptr) return nullptr;
    auto *names = new (block) DirectoryNames;
    names->walk_ = reinterpret_cast<WalkKey *>(names + 1);
    for (size_t i = 0; i < count; ++i) {
        const char *name = text + first[i].name;
        if (!passes_patterns(name, name + first[i].underscore, kGetNextPattern,
                             kGetNextPattern))
            continue;
        if (walk_key_of(name, static_cast<uint32_t>(i),
                        names->walk_[names->walk_count_]))
            ++names->walk_count_;
    }
    sort_walk_keys(names->walk_, names->walk_count_);
    names->getnext_listed_ = listed;
    names->count_ = count;
    names->bytes_ = bytes.release();
    names->entries_ = entries.release();
    return names;
}

void DirectoryNames::release(DirectoryNames *names) {
    if (names == nullptr) return;
    free(names->bytes_);
    free(names->entries_);
    names->~DirectoryNames();
    free(names);
}

CallListing::~CallListing() {
    DirectoryNames::release(own_);
}

const DirectoryNames *CallListing::prepare(const char *dir) {
    if (reuse_off) return nullptr;
    struct timespec now;
    (void)clock_gettime(CLOCK_REALTIME, &now);
    const int64_t start = nanoseconds_of(now);
    DirStatus before;
    const bool have_status = status_of(dir, before);
    if (kept.names != nullptr) {
        if (have_status && strcmp(kept.dir, dir) == 0 &&
            kept.status == before && kept.uid == geteuid() &&
            kept.gid == getegid())
            return kept.names;
        drop_kept();
    }
    if (!have_status) return nullptr;
    const int64_t settled_before =
        start - (kSettleMarginNs - settle_margin_cut_ns);
    if (before.mtime_ns > settled_before || before.ctime_ns > settled_before)
        return nullptr;

    DirectoryNames *names = DirectoryNames::read(dir);
    if (names == nullptr) return nullptr;
    DirStatus after;
    const size_t length = strlen(dir);
    if (length < sizeof kept.dir && status_of(dir, after) && after == before) {
        kept.names = names;
        memcpy(kept.dir, dir, length + 1);
        kept.status = before;
        kept.uid = geteuid();
        kept.gid = getegid();
        return names;
    }
    own_ = names;
    return names;
}

}  // namespace sysmgrcmi::core
