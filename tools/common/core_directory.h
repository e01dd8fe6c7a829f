// The core directory as the front ends read it for themselves, to check the
// library's answers: which archives lie there, and what each name says
// exactly (module, process name, pid).  The one exact lookup of an archive
// that swmgmt's core commands and the subagent's core table share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sysmgrcmi.h"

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

struct ListedArchive {
    std::string name;
    ArchiveName parsed;
};

class CoreDirectory {
public:
    // Lists path; false with the reason in error when it cannot be read.
    bool list(const std::string &path, std::string &error);

    const std::string &path() const { return path_; }
    // Every name in the directory, archives or not.
    size_t entries() const { return entries_; }
    const std::vector<ListedArchive> &archives() const { return archives_; }

    // The path of the archive a GET or GETNEXT answer describes: the one
    // archive whose name reads as its module, process name and pid (and,
    // among several such, whose time is the record's); nothing when none
    // or several do.
    // O(log N): the listing is indexed by module, process name and pid.
    std::optional<std::string> path_of(const sysmgrcmi_core_entry &e) const;
    // The same archive as its position in archives().
    std::optional<size_t> index_of(const sysmgrcmi_core_entry &e) const;

    // The positions in archives() of the archives whose names read as
    // exactly this module, process name and pid.
    std::vector<size_t> find(uint32_t module, std::string_view process,
                             int32_t pid) const;

private:
    void index();

    std::string path_;
    size_t entries_ = 0;
    std::vector<ListedArchive> archives_;
    // Positions in archives_, sorted by module, process name, pid.
    std::vector<uint32_t> by_key_;
};

// The last path component.
std::string_view base_name(std::string_view path);

}  // namespace front_end
