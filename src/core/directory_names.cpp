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
// name, then the place in the listing.
bool walk_before(const WalkKey &a, const WalkKey &b) {
    if (a.module != b.module) return a.module < b.module;
    if (a.length != b.length) return a.length < b.length;
    const int order = memcmp(a.proc, b.proc, a.length);
    if (order != 0) return order < 0;
    return a.position < b.position;
}

}  // namespace

ListingView DirectoryNames::view() const {
    ListingView v(bytes_, entries_, count_);
    v.set_walk(walk_, walk_count_, getnext_listed_);
    v.set_ranks_decide_ties(!changed_);
    return v;
}

bool DirectoryNames::read(DIR *stream) {
    // The blocks of an earlier reading, when clear() kept them, take this
    // one: its names are laid out there in catalogue order, and the count
    // it held sizes the keys.
    clear();
    count_directory_reading();
    MallocPtr<char> read_bytes;
    MallocPtr<CatalogueKey> keys;
    MallocPtr<NameSpot> spots;
    MallocPtr<WalkSpot> walk_spots;
    size_t read_capacity = 0, key_capacity = 0, spot_capacity = 0,
           walk_capacity = 0;
    if (capacity_ != 0 && (!reserve(keys, key_capacity, capacity_) ||
                           !reserve(spots, spot_capacity, capacity_) ||
                           !reserve(walk_spots, walk_capacity, capacity_))) {
        release();
        return false;
    }
    size_t byte_count = 0;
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
        if (byte_count + size > UINT32_MAX || count_ >= UINT32_MAX ||
            !reserve(read_bytes, read_capacity,
                     byte_count + size + kCopySlack) ||
            !reserve(keys, key_capacity, count_ + 1) ||
            !reserve(spots, spot_capacity, count_ + 1) ||
            !reserve(walk_spots, walk_capacity, count_ + 1)) {
            release();
            return false;
        }
        char *stored = read_bytes.get() + byte_count;
        memcpy(stored, name, size);
        CatalogueKey &key = keys.get()[count_];
        NameSpot &spot = spots.get()[count_];
        catalogue_key_of(stored, static_cast<uint32_t>(byte_count),
                         static_cast<uint32_t>(count_), key, spot);
        if ((key.major & CatalogueKey::kNoSecond) != 0)
            ++no_second_underscore_;
        else if (spot.length == 0)
            ++zero_length_;
        // The walk's keying now, while the name is at hand: key_walk of a
        // view of that name alone.
        const ListedName one = {static_cast<uint32_t>(byte_count),
                                static_cast<uint32_t>(count_), spot.underscore};
        WalkKey walk_key;
        size_t listed = 0;
        const bool keyed = key_walk(ListingView(read_bytes.get(), &one, 1), 0,
                                    &walk_key, listed) != 0;
        getnext_listed_ += listed;
        walk_spots.get()[count_] =
            keyed ? WalkSpot{walk_key.module,
                             static_cast<uint16_t>(walk_key.proc - stored),
                             static_cast<uint8_t>(walk_key.length), true}
                  : WalkSpot{0, 0, 0, false};
        byte_count += size;
        ++count_;
    }
    // A name without a second '_' ties with every name of process-name
    // length 0, which themselves order by pid: with both present the
    // catalogue order is no strict weak order, and only scandir's own sort
    // of the filtered names gives its answer.
    if ((no_second_underscore_ != 0 && zero_length_ != 0) ||
        !reserve_entries(count_) ||
        (byte_capacity_ < byte_count && !grow_bytes(byte_count))) {
        release();
        return false;
    }

    // Catalogue order, ties in reading order.
    const char *text = read_bytes.get();
    const NameSpot *at = spots.get();
    CatalogueKey *first = keys.get(), *last = first + count_;
    std::sort(first, last,
              [text, at](const CatalogueKey &a, const CatalogueKey &b) {
                  const int order = compare_catalogue_keys(text, at, a, b);
                  return order != 0 ? order < 0 : a.rank < b.rank;
              });
    // The names' bytes laid out in catalogue order, in which every call
    // then reads them.
    for (size_t i = 0; i < count_; ++i) {
        const NameSpot &spot = at[first[i].rank];
        copy_name(bytes_ + byte_count_, text + spot.name, spot.size);
        entries_[i] = {static_cast<uint32_t>(byte_count_), first[i].rank,
                       spot.underscore};
        byte_count_ += spot.size;
        if (i > 0 && !ties_)
            ties_ =
                compare_catalogue_keys(text, at, first[i - 1], first[i]) == 0;
    }
    // The reading's own bytes and keys are done with: let go before the
    // walk keys are written, so that both are never held at once.
    read_bytes.reset();
    keys.reset();
    spots.reset();
    // The walk keys in catalogue order, then in the walk's (the same for
    // the names the switch writes, which need no sort then).
    for (size_t i = 0; i < count_; ++i) {
        const WalkSpot &w = walk_spots.get()[entries_[i].rank];
        if (!w.keyed) continue;
        const char *stored = bytes_ + entries_[i].name;
        walk_[walk_count_++] = {stored, stored + w.proc, w.module, w.length,
                                static_cast<uint32_t>(i)};
    }
    const auto in_walk_order = [](const WalkKey &a, const WalkKey &b) {
        return walk_before(a, b);
    };
    if (!std::is_sorted(walk_, walk_ + walk_count_, in_walk_order))
        std::sort(walk_, walk_ + walk_count_, in_walk_order);
    next_rank_ = static_cast<uint32_t>(count_);
    held_ = true;
    return true;
}

void DirectoryNames::clear() {
    DirectoryNames empty;
    empty.bytes_ = bytes_;
    empty.byte_capacity_ = byte_capacity_;
    empty.entries_ = entries_;
    empty.walk_ = walk_;
    empty.capacity_ = capacity_;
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
    free(entries_);
    free(walk_);
    *this = DirectoryNames{};
}

bool DirectoryNames::reserve_entries(size_t needed) {
    if (needed <= capacity_) return true;
    const size_t grown = grown_capacity(
        capacity_, needed, std::max(sizeof(ListedName), sizeof(WalkKey)));
    if (grown == 0) return false;
    auto *entries = static_cast<ListedName *>(
        realloc(entries_, grown * sizeof(ListedName)));
    if (entries == nullptr) return false;
    entries_ = entries;
    auto *walk =
        static_cast<WalkKey *>(realloc(walk_, grown * sizeof(WalkKey)));
    if (walk == nullptr) return false;
    walk_ = walk;
    capacity_ = grown;
    return true;
}

bool DirectoryNames::move_bytes(size_t capacity) {
    auto *moved = static_cast<char *>(malloc(capacity + kCopySlack));
    if (moved == nullptr) return false;
    size_t at = 0;
    for (size_t i = 0; i < count_; ++i) {
        const char *name = bytes_ + entries_[i].name;
        const size_t size = strlen(name) + 1;
        memcpy(moved + at, name, size);
        entries_[i].name = static_cast<uint32_t>(at);
        at += size;
    }
    for (size_t i = 0; i < walk_count_; ++i) {
        WalkKey &k = walk_[i];
        const char *name = moved + entries_[k.position].name;
        k.proc = name + (k.proc - k.name);
        k.name = name;
    }
    free(bytes_);
    bytes_ = moved;
    byte_count_ = at;
    byte_capacity_ = capacity;
    dead_bytes_ = 0;
    return true;
}

void DirectoryNames::compact_bytes() {
    // Each live name's first 4 bytes become a mark (1) and its entry's
    // index, the bytes themselves waiting in the entry's rank (which
    // decides nothing once names changed in place).
    for (size_t i = 0; i < count_; ++i) {
        char *name = bytes_ + entries_[i].name;
        memcpy(&entries_[i].rank, name, sizeof entries_[i].rank);
        name[0] = '\1';
        name[1] = static_cast<char>(i & 0xFF);
        name[2] = static_cast<char>((i >> 8) & 0xFF);
        name[3] = static_cast<char>((i >> 16) & 0xFF);
    }
    // Then one pass in the bytes' own order moves every live name down
    // over the dead ones.
    const auto byte_at = [](const char *p, int k) {
        return static_cast<size_t>(static_cast<unsigned char>(p[k]));
    };
    size_t to = 0;
    for (size_t from = 0; from < byte_count_;) {
        char *name = bytes_ + from;
        if (name[0] == '\0') {
            from += byte_at(name, 1) | byte_at(name, 2) << 8;
            continue;
        }
        const size_t i =
            byte_at(name, 1) | byte_at(name, 2) << 8 | byte_at(name, 3) << 16;
        memcpy(name, &entries_[i].rank, sizeof entries_[i].rank);
        entries_[i].rank = static_cast<uint32_t>(i);
        const size_t size = strlen(name) + 1;
        memmove(bytes_ + to, name, size);
        entries_[i].name = static_cast<uint32_t>(to);
        to += size;
        from += size;
    }
    for (size_t i = 0; i < walk_count_; ++i) {
        WalkKey &k = walk_[i];
        const char *name = bytes_ + entries_[k.position].name;
        k.proc = name + (k.proc - k.name);
        k.name = name;
    }
    byte_count_ = to;
    dead_bytes_ = 0;
}

bool DirectoryNames::reserve_bytes(size_t needed) {
    if (byte_count_ + needed <= byte_capacity_) return true;
    const size_t live = byte_count_ - dead_bytes_;
    if (live + needed > UINT32_MAX) return false;
    // The removed names' bytes go first, in place; the block grows only
    // when the live ones leave no room, so a directory whose names come
    // and go keeps its blocks as they are.
    if (live + needed <= byte_capacity_ && count_ < (size_t{1} << 24)) {
        compact_bytes();
        return true;
    }
    const size_t capacity =
        live + needed <= byte_capacity_
            ? byte_capacity_
            : grown_capacity(byte_capacity_, live + needed, 1);
    return capacity != 0 && move_bytes(capacity);
}

size_t DirectoryNames::lower_bound(const char *name) const {
    const char *text = bytes_;
    const ListedName *begin = entries_, *end = entries_ + count_;
    return static_cast<size_t>(
        std::partition_point(begin, end,
                             [&](const ListedName &e) {
                                 return compare_archive_names(text + e.name,
                                                              name) < 0;
                             }) -
        begin);
}

bool DirectoryNames::walk_key_at(size_t at, WalkKey &key, bool &listed) const {
    // The walk's own keying (core_walk.h) of a view of that name alone.
    const ListingView one(bytes_, entries_ + at, 1);
    size_t listed_count = 0;
    const bool keyed = key_walk(one, 0, &key, listed_count) != 0;
    listed = listed_count != 0;
    key.position = static_cast<uint32_t>(at);
    return keyed;
}

size_t DirectoryNames::walk_place(const WalkKey &key) const {
    const WalkKey *begin = walk_, *end = walk_ + walk_count_;
    return static_cast<size_t>(
        std::partition_point(
            begin, end, [&](const WalkKey &k) { return walk_before(k, key); }) -
        begin);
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
    if (at < count_) {
        // Held already, or a name it would tie with.
        const char *there = bytes_ + entries_[at].name;
        if (compare_archive_names(there, name) == 0)
            return strcmp(there, name) == 0;
    }
    const size_t size = strlen(name) + 1;
    if (count_ >= UINT32_MAX || next_rank_ == UINT32_MAX ||
        !reserve_entries(count_ + 1) || !reserve_bytes(size))
        return false;

    const size_t offset = byte_count_;
    memcpy(bytes_ + offset, name, size);
    byte_count_ += size;
    memmove(entries_ + at + 1, entries_ + at,
            (count_ - at) * sizeof(ListedName));
    entries_[at] = {static_cast<uint32_t>(offset), next_rank_++,
                    spot.underscore};
    ++count_;
    for (size_t i = 0; i < walk_count_; ++i)
        if (walk_[i].position >= at) ++walk_[i].position;
    if (no_second)
        ++no_second_underscore_;
    else if (spot.length == 0)
        ++zero_length_;
    changed_ = true;

    bool listed = false;
    WalkKey walk_key;
    const bool keyed = walk_key_at(at, walk_key, listed);
    getnext_listed_ += listed;
    if (!keyed) return true;
    const size_t place = walk_place(walk_key);
    memmove(walk_ + place + 1, walk_ + place,
            (walk_count_ - place) * sizeof(WalkKey));
    walk_[place] = walk_key;
    ++walk_count_;
    return true;
}

bool DirectoryNames::remove(const char *name) {
    if (!archive_passes_fixed_tests(name)) return true;
    if (ties_) return false;
    const size_t at = lower_bound(name);
    if (at == count_ || strcmp(bytes_ + entries_[at].name, name) != 0)
        return true;
    const char *stored = bytes_ + entries_[at].name;
    bool listed = false;
    WalkKey walk_key;
    if (walk_key_at(at, walk_key, listed)) {
        const size_t place = walk_place(walk_key);
        if (place == walk_count_ || walk_[place].position != at) return false;
        memmove(walk_ + place, walk_ + place + 1,
                (walk_count_ - place - 1) * sizeof(WalkKey));
        --walk_count_;
    }
    getnext_listed_ -= listed;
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
    // Its bytes are dead: a NUL, then their count (every name that
    // passes the fixed tests has more than 3 bytes).
    const size_t size = strlen(stored) + 1;
    char *dead = bytes_ + entries_[at].name;
    dead[0] = '\0';
    dead[1] = static_cast<char>(size & 0xFF);
    dead[2] = static_cast<char>(size >> 8);
    dead_bytes_ += size;
    memmove(entries_ + at, entries_ + at + 1,
            (count_ - at - 1) * sizeof(ListedName));
    --count_;
    for (size_t i = 0; i < walk_count_; ++i)
        if (walk_[i].position > at) --walk_[i].position;
    changed_ = true;
    return true;
}

}  // namespace sysmgrcmi::core
