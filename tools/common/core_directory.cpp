/*
 * Lists a directory once and answers lookups of core archives from memory. read() keeps the names
 * that read strictly as archive names, packed into blocks by store(), and index() then sorts their
 * positions by module, pid and process name. find() searches that index, and index_of() uses it to
 * match a library record to one archive, with file times deciding among several. The directory
 * stays open after list(), so status_at() can look up names relative to it.
 */
#include "common/core_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/core_walk.h"
#include "toolbox/archive_name.h"
#include "toolbox/ownership.h"

namespace front_end {

// A path without a slash is its own base name; one that ends in a slash gives an empty view.
std::string_view base_name(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<ArchiveName> read_archive_name(std::string_view name) {
    sysmgrcmi::StrictArchiveName strict;
    if (!sysmgrcmi::read_archive_name_strictly(name, strict))
        return std::nullopt;
    // The process name is copied, as strict's points into the caller's name.
    return ArchiveName{strict.module, std::string(strict.process), strict.pid};
}

FileType file_type_of(mode_t mode) {
    if (S_ISREG(mode)) return FileType::kRegular;
    if (S_ISDIR(mode)) return FileType::kDirectory;
    if (S_ISFIFO(mode)) return FileType::kFifo;
    if (S_ISSOCK(mode)) return FileType::kSocket;
    if (S_ISCHR(mode)) return FileType::kCharDevice;
    if (S_ISBLK(mode)) return FileType::kBlockDevice;
    // Seen only for a status taken without following links; status_at() follows them.
    if (S_ISLNK(mode)) return FileType::kSymlink;
    return FileType::kOther;
}

const char *file_type_name(FileType type) {
    switch (type) {
        case FileType::kRegular:
            return "file";
        case FileType::kDirectory:
            return "directory";
        case FileType::kFifo:
            return "fifo";
        case FileType::kSocket:
            return "socket";
        case FileType::kCharDevice:
            return "char-device";
        case FileType::kBlockDevice:
            return "block-device";
        case FileType::kSymlink:
            return "symlink";
        case FileType::kOther:
            break;
    }
    return "other";
}

// A name is never split: when the rest of the block is too short, a new block is begun and the
// rest stays unused. With 65500 bytes used in block 0, a 40-byte name finds 36 left and goes to
// the start of block 1, place 65536. block_used_ begins at kBlockSize, so the first call also
// makes a block.
uint32_t CoreDirectory::store(std::string_view name) {
    if (kBlockSize - block_used_ < name.size()) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
        block_used_ = 0;
    }
    const auto at =
        static_cast<uint32_t>((blocks_.size() - 1) << kBlockBits) + block_used_;
    memcpy(blocks_.back().get() + block_used_, name.data(), name.size());
    block_used_ += static_cast<uint32_t>(name.size());
    return at;
}

// Undoes store()'s packing: the high bits are the block, the low 16 the offset, so 65536 is block
// 1, offset 0. The bytes have no terminator, and the view lasts as long as the blocks do.
std::string_view CoreDirectory::name_of(const Entry &e) const {
    return {blocks_[e.name >> kBlockBits].get() + (e.name & (kBlockSize - 1)),
            e.name_size};
}

std::string_view CoreDirectory::process_of(const Entry &e) const {
    return name_of(e).substr(e.process_at, e.process_size);
}

// i must be below size(); neither this nor path_at() checks it, while status_at() does.
ListedArchive CoreDirectory::archive(size_t i) const {
    const Entry &e = archives_[i];
    return {name_of(e), e.module, process_of(e), e.pid};
}

std::string CoreDirectory::path_at(size_t i) const {
    const std::string_view name = name_of(archives_[i]);
    std::string path;
    path.reserve(path_.size() + 1 + name.size());
    path += path_;
    path += '/';
    path += name;
    return path;
}

std::optional<CoreDirectory::Status> CoreDirectory::status_at(size_t i) const {
    if (!dir_ || i >= archives_.size()) return std::nullopt;
    // Names are at most 255 bytes (NAME_MAX).
    const std::string_view name = name_of(archives_[i]);
    // fstatat needs a terminated string and the stored names have none; 256 bytes hold the longest
    // name and its terminator.
    char text[UINT8_MAX + 1];
    memcpy(text, name.data(), name.size());
    text[name.size()] = '\0';
    struct stat st {};
    if (fstatat(dirfd(dir_.get()), text, &st, 0) != 0 || st.st_size < 0)
        return std::nullopt;
    return Status{static_cast<uint64_t>(st.st_size),
                  static_cast<int64_t>(st.st_mtime), file_type_of(st.st_mode)};
}

bool CoreDirectory::list(const std::string &path, std::string &error) {
    path_ = path;
    dir_.reset(opendir(path.c_str()));
    if (!dir_) {
        error = strerror(errno);
        return false;
    }
    return read(error);
}

bool CoreDirectory::list(int dir_fd, const std::string &path,
                         std::string &error) {
    path_ = path;
    // fdopendir takes over the descriptor it is given, so it gets a copy and the caller keeps its
    // own.
    const int copy = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0) {
        dir_.reset(fdopendir(copy));
        if (!dir_) {
            // close() may change errno, which the message below still needs from fdopendir.
            const int saved = errno;
            (void)close(copy);
            errno = saved;
        }
    }
    if (!dir_) {
        error = strerror(errno);
        return false;
    }
    // The copy shares the descriptor's place in the directory.
    rewinddir(dir_.get());
    return read(error);
}

bool CoreDirectory::read(std::string &error) {
    DIR *dir = dir_.get();
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call; the work on a name in between may set it.
    errno = 0;
    while (const struct dirent *d = readdir(dir)) {
        const char *n = d->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        ++entries_;
        const std::string_view name(n);
        sysmgrcmi::StrictArchiveName strict;
        // The size check comes first because Entry keeps sizes and offsets in 8 bits.
        if (name.size() <= UINT8_MAX &&
            sysmgrcmi::read_archive_name_strictly(name, strict)) {
            const uint32_t at = store(name);
            archives_.push_back(
                {at, static_cast<uint8_t>(name.size()),
                 static_cast<uint8_t>(strict.process.data() - name.data()),
                 static_cast<uint8_t>(strict.process.size()), strict.module,
                 strict.pid});
        }
        errno = 0;
    }
    if (errno != 0) {
        error = strerror(errno);
        return false;
    }
    // Reached only when the directory was read to its end; on an error the index is not built.
    index();
    return true;
}

namespace {

// Module and pid in one number, in the order of the two.
uint64_t number_key(uint32_t module, int32_t pid) {
    // Flipping the sign bit makes signed pids sort rightly as unsigned numbers: -1 becomes
    // 0x7fffffff and 0 becomes 0x80000000, so -1 comes first. Module 5 with pid 1 gives
    // 0x580000001.
    return uint64_t{module} << 32 | (static_cast<uint32_t>(pid) ^ 0x80000000u);
}

}  // namespace

// Sorts positions and leaves archives_ in the directory's order, which the callers' indexes count
// in. Equal module and pid are ordered by process name, as find()'s second search needs.
void CoreDirectory::index() {
    by_key_.resize(archives_.size());
    for (size_t i = 0; i < by_key_.size(); ++i)
        by_key_[i] = static_cast<uint32_t>(i);
    std::sort(by_key_.begin(), by_key_.end(), [this](uint32_t a, uint32_t b) {
        const Entry &x = archives_[a], &y = archives_[b];
        const uint64_t kx = number_key(x.module, x.pid),
                       ky = number_key(y.module, y.pid);
        return kx != ky ? kx < ky : process_of(x) < process_of(y);
    });
    numbers_.resize(by_key_.size());
    for (size_t i = 0; i < by_key_.size(); ++i) {
        const Entry &e = archives_[by_key_[i]];
        numbers_[i] = number_key(e.module, e.pid);
    }
}

std::span<const uint32_t> CoreDirectory::find(uint32_t module,
                                              std::string_view process,
                                              int32_t pid) const {
    // The archives of that module and pid, then those of that name among
    // them (few).
    const uint64_t number = number_key(module, pid);
    // numbers_[i] belongs to by_key_[i], so a range found in one is the same range in the other.
    // If numbers_ holds A, B, B, C, a search for B gives places 1 and 2, and only the names behind
    // by_key_[1] and by_key_[2] are compared.
    const auto numbers =
        std::equal_range(numbers_.begin(), numbers_.end(), number);
    const auto at = [&](auto it) {
        return by_key_.begin() + (it - numbers_.begin());
    };
    const auto first =
        std::lower_bound(at(numbers.first), at(numbers.second), process,
                         [this](uint32_t i, std::string_view p) {
                             return process_of(archives_[i]) < p;
                         });
    const auto last = std::upper_bound(first, at(numbers.second), process,
                                       [this](std::string_view p, uint32_t i) {
                                           return p < process_of(archives_[i]);
                                       });
    // May hold several archives, or none; it points into by_key_, which the next index() rewrites.
    return {first, last};
}

std::optional<std::string> CoreDirectory::path_of(
    const sysmgrcmi_core_entry &e) const {
    const std::optional<size_t> i = index_of(e);
    if (!i) return std::nullopt;
    return path_at(*i);
}

namespace {

bool may_be_cut(const sysmgrcmi_core_entry &e) {
    // A name that fills the field up to its terminator may have lost its end, so an exact lookup
    // could miss the archive.
    return front_end::process_of(e).size() == sizeof e.proc_name - 1;
}

}  // namespace

std::optional<size_t> CoreDirectory::index_of(
    const sysmgrcmi_core_entry &e) const {
    // For a name that may be cut the span is left empty, as the other overload then makes its own
    // search by prefix.
    return index_of(e, may_be_cut(e)
                           ? std::span<const uint32_t>{}
                           : find(e.mod_num, front_end::process_of(e), e.pid));
}

std::optional<size_t> CoreDirectory::index_of(
    const sysmgrcmi_core_entry &e, std::span<const uint32_t> exact) const {
    // Qualified because the class's own process_of(), which takes an Entry, hides the free
    // function here.
    const std::string_view process = front_end::process_of(e);
    std::vector<uint32_t> cut;
    if (may_be_cut(e)) {
        // Rare: a name at the record's limit may stand for a longer one.
        for (size_t i = 0; i < archives_.size(); ++i) {
            const Entry &a = archives_[i];
            if (a.module == e.mod_num && a.pid == e.pid &&
                process_of(a).substr(0, process.size()) == process)
                cut.push_back(static_cast<uint32_t>(i));
        }
        // exact now views the local cut, which lives until the return.
        exact = cut;
    }
    // A lone candidate is taken without a look at its time.
    if (exact.size() == 1) return exact[0];
    // Among several, the one whose time is the record's.
    std::optional<size_t> found;
    for (uint32_t i : exact) {
        struct stat st {};
        // The record holds the low 32 bits of the time, so the file's is cut alike: -1 compares as
        // 4294967295.
        if (stat(path_at(i).c_str(), &st) != 0 ||
            static_cast<uint32_t>(st.st_mtime) != e.file_stat_value)
            continue;
        // Two archives with the record's time cannot be told apart, so the answer is nothing
        // rather than the first.
        if (found) return std::nullopt;
        found = i;
    }
    return found;
}

}  // namespace front_end
