// One reading of the core directory, sorted once, and names added to it
// or removed from it in place (directory_names.h).

#include "core/directory_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/catalogue_key.h"
#include "core/core_walk.h"
#include "core/kept_listing.h"
#include "toolbox/archive_name.h"
#include "toolbox/ownership.h"

namespace sysmgrcmi::core {
namespace {

constexpr size_t kFirstCapacity = 64;

// Bytes every names' block holds past its capacity, so that a name is
// copied in whole 16-byte pieces without a call.
constexpr size_t kCopySlack = 16;

// Copies a name of size bytes from a names' block to another.
void copy_name(char *to, const char *from, size_t size) {
    for (size_t i = 0; i < size; i += kCopySlack)
        memcpy(to + i, from + i, kCopySlack);
}

// The capacity at least needed elements of size bytes take: the first
// capacity doubled until they fit; 0 when they cannot be counted.
size_t grown_capacity(size_t capacity, size_t needed, size_t size) {
    size_t grown = capacity < kFirstCapacity ? kFirstCapacity : capacity;
    while (grown < needed) {
        if (grown > SIZE_MAX / 2 / size) return 0;
        grown *= 2;
    }
    return grown;
}

// A block of count + 1 elements (so that no count asks malloc for 0
// bytes); null when it cannot be had.
template <typename T>
MallocPtr<T> array_of(size_t count) {
    return MallocPtr<T>(count < SIZE_MAX / sizeof(T)
                            ? static_cast<T *>(malloc((count + 1) * sizeof(T)))
                            : nullptr);
}

// Grows block to hold at least needed elements; false when it cannot.
template <typename T>
bool reserve(MallocPtr<T> &block, size_t &capacity, size_t needed) {
    if (needed <= capacity) return true;
    const size_t grown = grown_capacity(capacity, needed, sizeof(T));
    if (grown == 0) return false;
    void *moved = realloc(block.get(), grown * sizeof(T));
    if (moved == nullptr) return false;
    (void)block.release();
    block.reset(static_cast<T *>(moved));
    capacity = grown;
    return true;
}

// GETNEXT's reading of one name of a reading (key_walk's, of that name
// alone): where its walk key lies, when the walk keys it.
struct WalkSpot {
    uint32_t module;
    uint16_t proc;  // offset of the process name in the name
    uint8_t length;
    bool keyed;
};

// The walk's order (core_walk.h): module, process-name length, process
// name, then (among archives of one process) the catalogue order, which is
// strict in a listing that takes changes.
int compare_places(const char *bytes, const WalkEntry &a, const WalkEntry &b) {
    return compare_walk_places(a.module, a.length, bytes + a.name + a.proc,
                               b.module, b.length, bytes + b.name + b.proc);
}

bool walk_before(const char *bytes, const WalkEntry &a, const WalkEntry &b) {
    const int order = compare_places(bytes, a, b);
    if (order != 0) return order < 0;
    return compare_archive_names(bytes + a.name, bytes + b.name) < 0;
}

// A walk entry of a reading and its place in the catalogue, which orders
// entries of one walk place.
struct PlacedEntry {
    WalkEntry entry;
    uint32_t position;
};

}  // namespace

ListingView DirectoryNames::view() const {
    ListingView v(bytes_, &names_);
    v.set_walk(&walk_, getnext_listed_);
    v.set_ranks_decide_ties(!changed_);
    return v;
}

bool DirectoryNames::read(DIR *stream) {
    // The bytes' block of an earlier reading, when clear() kept it, takes
    // this one: its names are laid out there in catalogue order.
    clear();
    count_directory_reading();
    MallocPtr<char> read_bytes;
    MallocPtr<CatalogueKey> keys;
    MallocPtr<NameSpot> spots;
    MallocPtr<WalkSpot> walk_spots;
    size_t read_capacity = 0, key_capacity = 0, spot_capacity = 0,
           walk_capacity = 0;
    size_t byte_count = 0, count = 0;
    for (;;) {
        errno = 0;
        const struct dirent *entry = readdir(stream);
        if (entry == nullptr) {
            if (errno == 0) break;
            release();
            return false;
        }
        const char *name = entry->d_name;
        if (!archive_passes_fixed_tests(name)) continue;
        const size_t size = strlen(name) + 1;
        if (byte_count + size > UINT32_MAX || count >= UINT32_MAX ||
            !reserve(read_bytes, read_capacity,
                     byte_count + size + kCopySlack) ||
            !reserve(keys, key_capacity, count + 1) ||
            !reserve(spots, spot_capacity, count + 1) ||
            !reserve(walk_spots, walk_capacity, count + 1)) {
            release();
            return false;
        }
        char *stored = read_bytes.get() + byte_count;
        memcpy(stored, name, size);
        CatalogueKey &key = keys.get()[count];
        NameSpot &spot = spots.get()[count];
        catalogue_key_of(stored, static_cast<uint32_t>(byte_count),
                         static_cast<uint32_t>(count), key, spot);
        if ((key.major & CatalogueKey::kNoSecond) != 0)
            ++no_second_underscore_;
        else if (spot.length == 0)
            ++zero_length_;
        // The walk's keying now, while the name is at hand: key_walk of a
        // view of that name alone.
        const ListedName one = {static_cast<uint32_t>(byte_count),
                                static_cast<uint32_t>(count), spot.underscore};
        WalkKey walk_key;
        size_t listed = 0;
        const bool keyed = key_walk(ListingView(read_bytes.get(), &one, 1), 0,
                                    &walk_key, listed) != 0;
        getnext_listed_ += listed;
        walk_spots.get()[count] =
            keyed ? WalkSpot{walk_key.module,
                             static_cast<uint16_t>(walk_key.proc - stored),
                             static_cast<uint8_t>(walk_key.length), true}
                  : WalkSpot{0, 0, 0, false};
        byte_count += size;
        ++count;
    }
    // A name without a second '_' ties with every name of process-name
    // length 0, which themselves order by pid: with both present the
    // catalogue order is no strict weak order, and only scandir's own sort
    // of the filtered names gives its answer.
    if ((no_second_underscore_ != 0 && zero_length_ != 0) ||
        (byte_capacity_ < byte_count && !grow_bytes(byte_count))) {
        release();
        return false;
    }

    // Catalogue order, ties in reading order.
    const char *text = read_bytes.get();
    const NameSpot *at = spots.get();
    CatalogueKey *first = keys.get(), *last = first + count;
    std::sort(first, last,
              [text, at](const CatalogueKey &a, const CatalogueKey &b) {
                  const int order = compare_catalogue_keys(text, at, a, b);
                  return order != 0 ? order < 0 : a.rank < b.rank;
              });
    // The names' bytes laid out in catalogue order, in which every call
    // then reads them, and the names held in that order.
    MallocPtr<ListedName> listed = array_of<ListedName>(count);
    if (listed == nullptr) {
        release();
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const NameSpot &spot = at[first[i].rank];
        copy_name(bytes_ + byte_count_, text + spot.name, spot.size);
        listed.get()[i] = {static_cast<uint32_t>(byte_count_), first[i].rank,
                           spot.underscore};
        byte_count_ += spot.size;
        if (i > 0 && !ties_)
            ties_ =
                compare_catalogue_keys(text, at, first[i - 1], first[i]) == 0;
    }
    if (!names_.build(listed.get(), count)) {
        release();
        return false;
    }
    listed.reset();
    // The reading's own bytes and keys are done with: let go before the
    // walk keys are made, so that both are never held at once.
    read_bytes.reset();
    keys.reset();
    spots.reset();
    // The walk keys in catalogue order, then in the walk's (the same for
    // the names the switch writes, which need no sort then).
    MallocPtr<PlacedEntry> placed = array_of<PlacedEntry>(count);
    if (placed == nullptr) {
        release();
        return false;
    }
    size_t keyed = 0;
    names_.each_from(0, [&](size_t i, const ListedName &e) {
        const WalkSpot &w = walk_spots.get()[e.rank];
        if (w.keyed)
            placed.get()[keyed++] = {{e.name, w.module, w.proc, w.length},
                                     static_cast<uint32_t>(i)};
        return true;
    });
    walk_spots.reset();
    const char *bytes = bytes_;
    const auto in_walk_order = [bytes](const PlacedEntry &a,
                                       const PlacedEntry &b) {
        const int order = compare_places(bytes, a.entry, b.entry);
        return order != 0 ? order < 0 : a.position < b.position;
    };
    PlacedEntry *begin = placed.get(), *end = begin + keyed;
    if (!std::is_sorted(begin, end, in_walk_order))
        std::sort(begin, end, in_walk_order);
    // The entries alone, over their places (each written no later than it
    // was read).
    auto *entries = reinterpret_cast<WalkEntry *>(begin);
    for (size_t i = 0; i < keyed; ++i) {
        const WalkEntry entry = begin[i].entry;
        memcpy(entries + i, &entry, sizeof entry);
    }
    if (!walk_.build(entries, keyed)) {
        release();
        return false;
    }
    next_rank_ = static_cast<uint32_t>(count);
    held_ = true;
    return true;
}

void DirectoryNames::clear() {
    names_.release();
    walk_.release();
    DirectoryNames empty;
    empty.bytes_ = bytes_;
    empty.byte_capacity_ = byte_capacity_;
    *this = empty;
}

bool DirectoryNames::grow_bytes(size_t needed) {
    const size_t grown = grown_capacity(byte_capacity_, needed, 1);
    if (grown == 0) return false;
    // Nothing held to keep.
    free(bytes_);
    byte_capacity_ = 0;
    bytes_ = static_cast<char *>(malloc(grown + kCopySlack));
    if (bytes_ == nullptr) return false;
    byte_capacity_ = grown;
    return true;
}

void DirectoryNames::release() {
    free(bytes_);
    names_.release();
    walk_.release();
    *this = DirectoryNames{};
}

bool DirectoryNames::reserve_bytes(size_t needed) {
    if (byte_count_ + needed <= byte_capacity_) return true;
    const size_t live = byte_count_ - dead_bytes_;
    if (live + needed > UINT32_MAX / 2) return false;
    // A block of twice the live names' bytes: the next layout comes only
    // after as many bytes again have come.
    const size_t capacity = grown_capacity(0, 2 * (live + needed), 1);
    if (capacity == 0) return false;
    auto *moved = static_cast<char *>(malloc(capacity + kCopySlack));
    if (moved == nullptr) return false;
    // Each live name moves in catalogue order, and leaves its new offset in
    // its old bytes (every name that passes the fixed tests has more than
    // 4), where the walk's entries find it.
    uint32_t at = 0;
    char *old = bytes_;
    names_.change_each([&](ListedName &e) {
        const size_t size = strlen(old + e.name) + 1;
        memcpy(moved + at, old + e.name, size);
        memcpy(old + e.name, &at, sizeof at);
        e.name = at;
        at += static_cast<uint32_t>(size);
    });
    walk_.change_each([&](WalkEntry &w) {
        uint32_t forward = 0;
        memcpy(&forward, old + w.name, sizeof forward);
        w.name = forward;
    });
    free(old);
    bytes_ = moved;
    byte_count_ = at;
    byte_capacity_ = capacity;
    dead_bytes_ = 0;
    return true;
}

size_t DirectoryNames::lower_bound(const char *name) const {
    const char *text = bytes_;
    return names_.partition_point([&](const ListedName &e) {
        return compare_archive_names(text + e.name, name) < 0;
    });
}

bool DirectoryNames::walk_entry_of(uint32_t offset, uint32_t underscore,
                                   WalkEntry &entry, bool &listed) const {
    // The walk's own keying (core_walk.h) of a view of that name alone.
    const ListedName one = {offset, 0, underscore};
    WalkKey key;
    size_t listed_count = 0;
    const bool keyed =
        key_walk(ListingView(bytes_, &one, 1), 0, &key, listed_count) != 0;
    listed = listed_count != 0;
    if (keyed)
        entry = {offset, key.module, static_cast<uint16_t>(key.proc - key.name),
                 static_cast<uint8_t>(key.length)};
    return keyed;
}

size_t DirectoryNames::walk_place(const WalkEntry &entry) const {
    const char *bytes = bytes_;
    return walk_.partition_point(
        [&](const WalkEntry &e) { return walk_before(bytes, e, entry); });
}

bool DirectoryNames::add(const char *name) {
    if (!archive_passes_fixed_tests(name)) return true;
    if (ties_) return false;
    CatalogueKey key;
    NameSpot spot;
    catalogue_key_of(name, 0, 0, key, spot);
    const bool no_second = (key.major & CatalogueKey::kNoSecond) != 0;
    if (no_second ? zero_length_ != 0
                  : spot.length == 0 && no_second_underscore_ != 0)
        return false;
    const size_t at = lower_bound(name);
    if (at < names_.size()) {
        // Held already, or a name it would tie with.
        const char *there = bytes_ + names_.at(at).name;
        if (compare_archive_names(there, name) == 0)
            return strcmp(there, name) == 0;
    }
    const size_t size = strlen(name) + 1;
    if (next_rank_ == UINT32_MAX || !reserve_bytes(size)) return false;
    const auto offset = static_cast<uint32_t>(byte_count_);
    memcpy(bytes_ + offset, name, size);
    if (!names_.insert(at, {offset, next_rank_, spot.underscore})) return false;
    byte_count_ += size;
    ++next_rank_;
    if (no_second)
        ++no_second_underscore_;
    else if (spot.length == 0)
        ++zero_length_;
    changed_ = true;

    bool listed = false;
    WalkEntry entry;
    const bool keyed = walk_entry_of(offset, spot.underscore, entry, listed);
    getnext_listed_ += listed;
    return !keyed || walk_.insert(walk_place(entry), entry);
}

bool DirectoryNames::remove(const char *name) {
    if (!archive_passes_fixed_tests(name)) return true;
    if (ties_) return false;
    const size_t at = lower_bound(name);
    if (at == names_.size() || strcmp(bytes_ + names_.at(at).name, name) != 0)
        return true;
    const ListedName gone = names_.at(at);
    bool listed = false;
    WalkEntry entry;
    if (walk_entry_of(gone.name, gone.underscore, entry, listed)) {
        const size_t place = walk_place(entry);
        if (place == walk_.size() || walk_.at(place).name != gone.name)
            return false;
        walk_.erase(place);
    }
    getnext_listed_ -= listed;
    const char *stored = bytes_ + gone.name;
    switch (catalogue_name_length_kind(stored)) {
        case NameLengthKind::kNoSecondUnderscore:
            --no_second_underscore_;
            break;
        case NameLengthKind::kZero:
            --zero_length_;
            break;
        case NameLengthKind::kOther:
            break;
    }
    // Its bytes stay until the block is laid out anew.
    dead_bytes_ += strlen(stored) + 1;
    names_.erase(at);
    changed_ = true;
    return true;
}

}  // namespace sysmgrcmi::core
