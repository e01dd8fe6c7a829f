// What core extract may write, decided from every member's header before
// anything is written: the members' paths as a tree of names (each checked
// once, against the archive and the output folder, in time and memory
// linear in the names' length), the system's limits on paths and names,
// hard links to the archive's own earlier files only, and symbolic links
// whose targets, read through the folders and links they pass, stay in the
// output folder.
#pragma once

#include <archive_entry.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace swmgmt {

// A member's name: the locale's form, or the archive's UTF-8 form when it
// has no other.
std::string member_name(archive_entry *e);
// A member's type as core info and core extract show it.
const char *member_type(archive_entry *e);
// A member's name or path as messages show it: whole when short, else its
// first 200 bytes (whole UTF-8 characters) and "...".
std::string shown_name(const std::string &name);

// A member as it was checked, which the copy must find again in its place.
struct PlannedMember {
    std::string path;      // relative to the output folder, "." dropped
    unsigned type = 0;     // AE_IFREG (a hard link too), AE_IFDIR, AE_IFLNK
    std::string hardlink;  // a hard link's target, in path's form
    std::string symlink;   // a symbolic link's target, as the archive has it
    int64_t size = 0;
    // The folders that writing it makes (none was there), outermost first,
    // then the member itself: nodes of the plan.
    std::vector<uint32_t> made;
    bool operator==(const PlannedMember &o) const {
        return path == o.path && type == o.type && hardlink == o.hardlink &&
               symlink == o.symlink && size == o.size;
    }
};

class ExtractPlan {
public:
    // out_dir: the output folder, open; max_size: the limit on member data.
    ExtractPlan(int out_dir, uint64_t max_size);

    // The next member's header: "" when it may be written, else why not.
    std::string add(archive_entry *e);
    // After the last header: "" when every symbolic link stays inside.
    std::string finish();

    const std::vector<PlannedMember> &members() const { return members_; }
    // A node's path, relative to the output folder, and whether the
    // archive makes a folder there.
    std::string path_of(uint32_t node) const;
    bool is_folder(uint32_t node) const {
        return nodes_[node].kind == Kind::kFolder;
    }

    // A member's header read as add() reads it (path, type, link targets,
    // size; made left empty); false with why when it cannot be extracted
    // whatever else the archive holds.
    static bool read_member(archive_entry *e, PlannedMember &m,
                            std::vector<std::string> &parts, std::string &why);

private:
    enum class Kind : uint8_t { kFolder, kFile, kLink };  // made by the archive
    enum class Disk : uint8_t { kAbsent, kFolder, kLink, kOther };  // there
    struct Node {
        uint32_t parent;
        std::string name;
        Kind kind;
        Disk disk;
    };
    static constexpr uint32_t kNone = UINT32_MAX;

    // The child of parent named name; made (with kind) when missing, created
    // then saying so.
    uint32_t child(uint32_t parent, const std::string &name, Kind kind,
                   bool &created);
    uint32_t find(uint32_t parent, const std::string &name) const;
    Disk disk_at(const std::string &path) const;
    std::string link_refusal(uint32_t link, const std::string &target) const;

    int out_dir_;
    uint64_t max_size_;
    uint64_t total_ = 0;
    size_t path_max_, name_max_;  // with and without the terminating NUL
    std::vector<Node> nodes_;     // [0]: the output folder
    std::map<std::pair<uint32_t, std::string>, uint32_t> children_;
    std::vector<PlannedMember> members_;
    std::vector<std::pair<uint32_t, size_t>> links_;  // node, member
};

}  // namespace swmgmt
