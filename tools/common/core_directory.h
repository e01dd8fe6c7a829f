// The core directory as the front ends read it for themselves, to check the
// library's answers: which archives lie there, and what each name says
// exactly (module, process name, pid).  The one exact lookup of an archive
// that swmgmt's core commands and the subagent's core table share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sysmgrcmi.h"
#include "toolbox/ownership.h"

namespace front_end {

struct ArchiveName {
    uint32_t module;
    std::string process;
    int32_t pid;
};

// The name of a core archive read strictly, as the toolbox's
// read_archive_name_strictly reads it (toolbox/archive_name.h); nothing for
// any other name: the library's readings of such names can disagree.
std::optional<ArchiveName> read_archive_name(std::string_view name);

// An archive of a listing: its name and what the name reads as; the views
// point into the listing.
struct ListedArchive {
    std::string_view name;
    uint32_t module;
    std::string_view process;
    int32_t pid;
};

class CoreDirectory {
public:
    // Lists path; false with the reason in error when it cannot be read.
    bool list(const std::string &path, std::string &error);

    const std::string &path() const { return path_; }
    // Every name in the directory, archives or not.
    size_t entries() const { return entries_; }
    // The archives, in the directory's own order.
    size_t size() const { return archives_.size(); }
    ListedArchive archive(size_t i) const;
    // path() + "/" + the i-th archive's name.
    std::string path_at(size_t i) const;
    // The i-th archive's size in bytes and modification time (seconds
    // since the epoch, signed and whole: before 1970 negative, where the
    // library's record holds its low 32 bits), its status taken relative to
    // the directory list() read (a link followed, as the library's status
    // follows it); nothing when it cannot be had.
    struct Status {
        uint64_t size;
        int64_t time;
    };
    std::optional<Status> status_at(size_t i) const;

    // The path of the archive a GET or GETNEXT answer describes: the one
    // archive whose name reads as its module, process name and pid (and,
    // among several such, whose time is the record's); nothing when none
    // or several do.
    // O(log N): the listing is indexed by module, pid and process name.
    std::optional<std::string> path_of(const sysmgrcmi_core_entry &e) const;
    // The same archive as its position among the archives.
    std::optional<size_t> index_of(const sysmgrcmi_core_entry &e) const;
    // The same, exact being find() of the answer's module, process name and
    // pid, for a caller that has it already (a name at the record's limit,
    // which may stand for a longer one, is looked for among all).
    std::optional<size_t> index_of(const sysmgrcmi_core_entry &e,
                                   std::span<const uint32_t> exact) const;

    // The positions of the archives whose names read as exactly this
    // module, process name and pid; valid until the next list().
    std::span<const uint32_t> find(uint32_t module, std::string_view process,
                                   int32_t pid) const;

private:
    // An archive: where its name lies in the names' blocks, and what it
    // reads as (names are at most 255 bytes, NAME_MAX).
    struct Entry {
        uint32_t name;
        uint8_t name_size;
        uint8_t process_at;  // within the name
        uint8_t process_size;
        uint32_t module;
        int32_t pid;
    };

    // Copies name into the names' blocks; its place.
    uint32_t store(std::string_view name);
    std::string_view name_of(const Entry &e) const;
    std::string_view process_of(const Entry &e) const;
    void index();

    std::string path_;
    sysmgrcmi::DirPtr dir_;  // the directory list() read, kept open
    size_t entries_ = 0;
    // The names' bytes, in blocks of kBlockSize that never move (a growing
    // block would hold two copies at once).
    static constexpr uint32_t kBlockBits = 16;
    static constexpr uint32_t kBlockSize = uint32_t{1} << kBlockBits;
    std::vector<std::unique_ptr<char[]>> blocks_;
    uint32_t block_used_ = kBlockSize;
    std::vector<Entry> archives_;
    // Positions in archives_, sorted by module, pid, process name, and
    // beside each its module and pid as one number: a lookup reads names
    // only among the archives of its module and pid.
    std::vector<uint32_t> by_key_;
    std::vector<uint64_t> numbers_;
};

// The last path component.
std::string_view base_name(std::string_view path);

}  // namespace front_end
