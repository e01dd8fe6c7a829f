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

#include "core/core_state.h"
#include "core/core_walk.h"
#include "toolbox/archive_name.h"
#include "toolbox/ownership.h"

namespace sysmgrcmi::core {
namespace {

constexpr int64_t kSettleMarginNs = 2'000'000'000;

int64_t nanoseconds_of(const struct timespec &t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool status_of(const char *dir, DirStatus &out) {
    struct stat st;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    out = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
           nanoseconds_of(st.st_mtim), nanoseconds_of(st.st_ctim)};
    return true;
}

void drop_kept() {
    DirectoryNames::release(core_state.kept.names);
    core_state.kept.names = nullptr;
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

// The names of one reading of the directory, as they are gathered: their
// bytes, their entries, and what the catalogue order's third key saw.
class NameReading {
public:
    // Reads every name of dir that passes the filter's fixed tests; false
    // when the directory cannot be read or a name cannot be held.
    bool read(const char *dir) {
        DirPtr stream(opendir(dir));
        if (stream == nullptr) return false;
        for (;;) {
            errno = 0;
            const struct dirent *entry = readdir(stream.get());
            if (entry == nullptr) return errno == 0;
            if (archive_passes_fixed_tests(entry->d_name) &&
                !add(entry->d_name))
                return false;
        }
    }

    // A name without a second '_' ties with every name of process-name
    // length 0, which themselves order by pid: with both present the
    // catalogue order is no strict weak order, and only scandir's own sort
    // of the filtered names gives its answer.
    bool order_is_strict() const {
        return !(no_second_underscore_ && zero_length_);
    }

    // Sorts the entries into catalogue order, ties in reading order.
    void sort() {
        const char *text = bytes_.get();
        ListedName *first = entries_.get();
        std::sort(first, first + count_,
                  [text](const ListedName &a, const ListedName &b) {
                      const int order =
                          compare_archive_names(text + a.name, text + b.name);
                      return order != 0 ? order < 0 : a.rank < b.rank;
                  });
    }

    ListingView view() const {
        return ListingView(bytes_.get(), entries_.get(), count_);
    }
    char *release_bytes() { return bytes_.release(); }
    ListedName *release_entries() { return entries_.release(); }
    size_t count() const { return count_; }

private:
    bool add(const char *name) {
        const size_t size = strlen(name) + 1;
        if (byte_count_ + size > UINT32_MAX || count_ >= UINT32_MAX ||
            !reserve(bytes_, byte_capacity_, byte_count_ + size) ||
            !reserve(entries_, capacity_, count_ + 1))
            return false;
        memcpy(bytes_.get() + byte_count_, name, size);
        entries_.get()[count_] = {
            static_cast<uint32_t>(byte_count_), static_cast<uint32_t>(count_),
            static_cast<uint32_t>(strchr(name, '_') - name)};
        switch (catalogue_name_length_kind(name)) {
            case NameLengthKind::kNoSecondUnderscore:
                no_second_underscore_ = true;
                break;
            case NameLengthKind::kZero:
                zero_length_ = true;
                break;
            case NameLengthKind::kOther:
                break;
        }
        byte_count_ += size;
        ++count_;
        return true;
    }

    MallocPtr<char> bytes_;
    MallocPtr<ListedName> entries_;
    size_t byte_count_ = 0, byte_capacity_ = 0, count_ = 0, capacity_ = 0;
    bool no_second_underscore_ = false, zero_length_ = false;
};

void count_directory_reading() {
    ++core_state.readings;
}

uint64_t directory_readings() {
    return core_state.readings;
}

void set_listing_reuse_for_testing(bool on) {
    core_state.reuse_off = !on;
}

void set_settle_margin_for_testing(int64_t nanoseconds) {
    core_state.settle_margin_cut_ns = kSettleMarginNs - nanoseconds;
}

ListingView DirectoryNames::view() const {
    ListingView v(bytes_, entries_, count_);
    v.set_walk(walk_, walk_count_, getnext_listed_);
    return v;
}

DirectoryNames *DirectoryNames::read(const char *dir) {
    count_directory_reading();
    NameReading reading;
    if (!reading.read(dir) || !reading.order_is_strict()) return nullptr;
    reading.sort();
    return assemble(reading);
}

DirectoryNames *DirectoryNames::assemble(NameReading &reading) {
    // A key for every name at most, behind the block's head.
    const size_t count = reading.count();
    if (count > (SIZE_MAX - sizeof(DirectoryNames)) / sizeof(WalkKey))
        return nullptr;
    void *block = calloc(1, sizeof(DirectoryNames) + count * sizeof(WalkKey));
    if (block == nullptr) return nullptr;
    auto *kept = new (block) DirectoryNames;
    kept->walk_ = reinterpret_cast<WalkKey *>(kept + 1);
    kept->walk_count_ =
        key_walk(reading.view(), 0, kept->walk_, kept->getnext_listed_);
    kept->count_ = count;
    kept->bytes_ = reading.release_bytes();
    kept->entries_ = reading.release_entries();
    return kept;
}

void DirectoryNames::release(DirectoryNames *names) {
    if (names == nullptr) return;
    free(names->bytes_);
    free(names->entries_);
    names->~DirectoryNames();
    free(names);
}

const DirectoryNames *reusable_names(const char *dir,
                                     DirectoryNames *&read_for_call) {
    if (core_state.reuse_off) return nullptr;
    KeptListing &kept = core_state.kept;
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
        start - (kSettleMarginNs - core_state.settle_margin_cut_ns);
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
    read_for_call = names;
    return names;
}

}  // namespace sysmgrcmi::core
