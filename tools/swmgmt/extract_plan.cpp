/*
 * Turns the headers of an archive, fed one at a time, into a list of members that may be written
 * below one output folder, or into the first reason why not. Each path is split into names that
 * become nodes of a tree, and a node records both what the archive makes there and what the disk
 * already held. Hard links are settled as their header comes, since they may only point back;
 * symbolic links wait until the whole tree is known. So add() has to see the headers in archive
 * order, and finish() comes once, after the last. Nothing here writes to the disk.
 */
#include "extract_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace swmgmt {

// Empty when libarchive can give the name in neither form; components() then refuses the member as
// having an empty name.
std::string member_name(archive_entry *e) {
    const char *name = archive_entry_pathname(e);
    if (name == nullptr) name = archive_entry_pathname_utf8(e);
    return name != nullptr ? name : "";
}

const char *member_type(archive_entry *e) {
    // Asked before the file type, because a hard link's entry can carry the type of a regular file
    // and would be shown as one.
    if (archive_entry_hardlink(e) != nullptr) return "hardlink";
    switch (archive_entry_filetype(e)) {
        case AE_IFREG:
            return "file";
        case AE_IFDIR:
            return "directory";
        case AE_IFLNK:
            return "symlink";
        case AE_IFCHR:
            return "character-device";
        case AE_IFBLK:
            return "block-device";
        case AE_IFIFO:
            return "fifo";
        case AE_IFSOCK:
            return "socket";
    }
    return "other";
}

std::string shown_name(const std::string &name) {
    constexpr size_t kShown = 200;
    if (name.size() <= kShown) return name;
    size_t cut = kShown;
    // A byte of the form 10xxxxxx continues a UTF-8 character, so the cut moves back to that
    // character's first byte. With a three-byte character at bytes 199 to 201, the cut goes from
    // 200 to 199 and the whole character is dropped.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut) + "...";
}

namespace {

// The pieces of path between its slashes, empty ones and "." included.
std::vector<std::string> pieces_of(const std::string &path) {
    // "a//b/" gives "a", "", "b", "": the callers skip the empty pieces. For the last piece slash
    // is npos, and substr stops at the end of the string by itself.
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t slash = path.find('/', at);
        out.push_back(path.substr(at, slash - at));
        if (slash == std::string::npos) return out;
        at = slash + 1;
    }
}

// The components of a relative member path ("." dropped); false for an
// absolute path, an empty one or one with "..".
bool components(const std::string &path, std::vector<std::string> &out,
                std::string &why) {
    // "./a//b/" comes out as a, b, so different spellings of one path meet at the same node. On
    // false, out may hold the names before the bad one and is not to be used.
    out.clear();
    if (path.empty()) return why = "empty name", false;
    if (path[0] == '/') return why = "absolute path", false;
    for (std::string &c : pieces_of(path)) {
        if (c.empty() || c == ".") continue;
        if (c == "..") return why = "'..' in its path", false;
        out.push_back(std::move(c));
    }
    // Reached by "." or "./": there is no last name to create, and add() relies on parts.back()
    // being there.
    if (out.empty()) return why = "names the output folder itself", false;
    return true;
}

std::string joined(const std::vector<std::string> &parts) {
    std::string s;
    for (const std::string &p : parts) {
        if (!s.empty()) s += '/';
        s += p;
    }
    return s;
}

// fpathconf gives -1 both for an error and for a system without a limit; the compile-time constant
// stands in for either.
size_t limit(int dir, int name, size_t otherwise) {
    const long v = fpathconf(dir, name);
    return v > 0 ? static_cast<size_t>(v) : otherwise;
}

}  // namespace

ExtractPlan::ExtractPlan(int out_dir, uint64_t max_size)
    : out_dir_(out_dir),
      max_size_(max_size),
      path_max_(limit(out_dir, _PC_PATH_MAX, PATH_MAX)),
      name_max_(limit(out_dir, _PC_NAME_MAX, NAME_MAX)) {
    // Node 0 has no parent, which ends the climbs towards the root, and counts as a folder on
    // disk, so that child() looks up the first names below it.
    nodes_.push_back({kNone, "", Kind::kFolder, Disk::kFolder});
}

bool ExtractPlan::read_member(archive_entry *e, PlannedMember &m,
                              std::vector<std::string> &parts,
                              std::string &why) {
    if (!components(member_name(e), parts, why)) return false;
    m.path = joined(parts);
    m.size = archive_entry_size(e);
    m.hardlink.clear();
    m.symlink.clear();
    const unsigned type = archive_entry_filetype(e);
    // Comes before the type tests for the same reason as in member_type(). The target is cleaned
    // by the same rules as a member path, so add() can look it up in the tree name by name.
    if (const char *hard = archive_entry_hardlink(e); hard != nullptr) {
        std::vector<std::string> target;
        if (!components(hard, target, why))
            return why =
                       "hard link that leaves the output folder (" + why + ")",
                   false;
        m.type = AE_IFREG;
        m.hardlink = joined(target);
    } else if (type == AE_IFLNK) {
        const char *target = archive_entry_symlink(e);
        // link_refusal() reads the target's first character, so an empty target has to stop here.
        if (target == nullptr || *target == '\0')
            return why = "symbolic link without a target", false;
        m.type = AE_IFLNK;
        m.symlink = target;
    } else if (type == AE_IFREG || type == AE_IFDIR) {
        m.type = type;
    } else {
        return why = std::string("a ") + member_type(e) +
                     " (only files, folders and links are extracted)",
               false;
    }
    return true;
}

uint32_t ExtractPlan::find(uint32_t parent, const std::string &name) const {
    const auto it = children_.find({parent, name});
    return it != children_.end() ? it->second : kNone;
}

std::string ExtractPlan::path_of(uint32_t node) const {
    std::vector<const std::string *> names;
    // Climbs from the node to the output folder, collecting names innermost first, hence the
    // reversed walk below. The output folder itself, and kNone, give "".
    for (; node != 0 && node != kNone; node = nodes_[node].parent)
        names.push_back(&nodes_[node].name);
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.empty()) path += '/';
        path += **it;
    }
    return path;
}

ExtractPlan::Disk ExtractPlan::disk_at(const std::string &path) const {
    struct stat st {};
    // Without following links, so that a link to a folder is seen as a link and not as a folder
    // that may be entered.
    if (fstatat(out_dir_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Disk::kAbsent;
    if (S_ISDIR(st.st_mode)) return Disk::kFolder;
    return S_ISLNK(st.st_mode) ? Disk::kLink : Disk::kOther;
}

uint32_t ExtractPlan::child(uint32_t parent, const std::string &name, Kind kind,
                            bool &created) {
    const uint32_t found = find(parent, name);
    created = found == kNone;
    // A node already there keeps its first kind, whatever kind was asked for; the caller has to
    // compare the two. Its disk state is not looked up again either.
    if (!created) return found;
    const auto node = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back({parent, name, kind, Disk::kAbsent});
    children_.emplace(std::make_pair(parent, name), node);
    // Below a folder that was not there, nothing is: only names in
    // existing folders are looked for.
    if (nodes_[parent].disk == Disk::kFolder)
        nodes_[node].disk = disk_at(path_of(node));
    return node;
}

// A refusal may come after nodes were added or the size was counted, and neither is undone: a plan
// that refused a member is not one to go on with.
std::string ExtractPlan::add(archive_entry *e) {
    PlannedMember m;
    std::vector<std::string> parts;
    std::string why;
    const std::string name = member_name(e);
    const auto refuse = [&](const std::string &what) {
        return "member '" + shown_name(name) + "': " + what;
    };
    if (!read_member(e, m, parts, why)) return refuse(why);
    // The system's limits, before anything else looks at the path.
    if (m.path.size() + 1 > path_max_)
        return refuse("its path is longer than the system's limit of " +
                      std::to_string(path_max_ - 1) + " bytes");
    for (const std::string &p : parts)
        if (p.size() > name_max_)
            return refuse(
                "a name in its path is longer than the system's limit of " +
                std::to_string(name_max_) + " bytes");
    if (m.symlink.size() + 1 > path_max_)
        return refuse("its link target is longer than the system's limit of " +
                      std::to_string(path_max_ - 1) + " bytes");

    // Every folder on the way: no link, no file of the archive and nothing
    // but a folder already there.
    uint32_t node = 0;
    std::string folder;
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
        if (k > 0) folder += '/';
        folder += parts[k];
        bool created = false;
        // For a/b/c this visits a, then a/b. A folder needs no header of its own: it is made here
        // as kFolder, and a later header for it finds that node.
        node = child(node, parts[k], Kind::kFolder, created);
        if (nodes_[node].kind == Kind::kLink)
            return refuse("reached through the link " + folder);
        if (nodes_[node].kind == Kind::kFile)
            return refuse("its folder '" + folder +
                          "' is a file of the archive");
        if (nodes_[node].disk != Disk::kFolder &&
            nodes_[node].disk != Disk::kAbsent)
            return refuse("its folder '" + folder + "' is an existing file");
        // Only the member that first names an absent folder lists it, so each folder to be made
        // belongs to one member.
        if (created && nodes_[node].disk == Disk::kAbsent)
            m.made.push_back(node);
    }

    // A hard link names a file this extraction made before it: never one
    // that was there, which writing its data would change.
    if (!m.hardlink.empty()) {
        // The target was joined from checked components in read_member(), so splitting it again
        // cannot fail.
        std::vector<std::string> target;
        (void)components(m.hardlink, target, why);
        uint32_t t = 0;
        std::string through;
        for (size_t k = 0; k < target.size() && t != kNone; ++k) {
            // find() and not child(): looking for a target must not add names to the tree.
            t = find(t, target[k]);
            if (k > 0) through += '/';
            through += target[k];
            if (t != kNone && k + 1 < target.size() &&
                nodes_[t].kind == Kind::kLink)
                return refuse("hard link through the link " + through);
        }
        // An earlier hard link is a kFile node too, so a link to it is accepted. A folder or a
        // symbolic link as the target is refused.
        if (t == kNone || nodes_[t].kind != Kind::kFile)
            return refuse("hard link to '" + shown_name(m.hardlink) +
                          "', which is no earlier file of the archive");
    }

    const Kind kind = m.type == AE_IFDIR   ? Kind::kFolder
                      : m.type == AE_IFLNK ? Kind::kLink
                                           : Kind::kFile;
    bool created = false;
    const uint32_t last = child(node, parts.back(), kind, created);
    // This reference holds only while nodes_ does not grow; no node is added after this point.
    const Node &n = nodes_[last];
    // A folder may appear again, or be there on disk already; in both cases it is left out of
    // made. Other members need a name that is new to both the archive and the disk.
    if (m.type == AE_IFDIR) {
        if (n.kind != Kind::kFolder)
            return refuse("would overwrite a file of the archive");
        if (n.disk != Disk::kFolder && n.disk != Disk::kAbsent)
            return refuse("would overwrite an existing file");
        if (created && n.disk == Disk::kAbsent) m.made.push_back(last);
    } else {
        if (!created)
            return refuse(n.kind == Kind::kFolder
                              ? "would overwrite a folder of the archive"
                              : "appears twice (would overwrite itself)");
        if (n.disk != Disk::kAbsent)
            return refuse("would overwrite an existing file");
        m.made.push_back(last);
        // The index is the one this member gets from the push_back below. An index stays right
        // when members_ grows, where a pointer would not.
        if (m.type == AE_IFLNK) links_.emplace_back(last, members_.size());
    }
    // These are the sizes the headers declare. A total equal to the limit still passes.
    if (m.size > 0) total_ += static_cast<uint64_t>(m.size);
    if (total_ > max_size_)
        return refuse("the archive holds more than the limit of " +
                      std::to_string(max_size_) + " bytes (--max-size)");
    members_.push_back(std::move(m));
    return "";
}

// A symbolic link's target read from the link's folder, one name at a
// time: ".." goes up to the folder above (never above the output folder),
// and a name on the way, or at the end, may not be a link already there;
// a link of the archive may end the target (it is checked itself) but not
// be passed through, wherever it comes in the archive.
std::string ExtractPlan::link_refusal(uint32_t link,
                                      const std::string &target) const {
    struct Step {
        uint32_t node;  // kNone: not in the archive
        Disk disk;
        std::string name;
    };
    // The folders from the output folder down to the place reached so far, starting with the
    // link's own folder. For a link a/b/l it begins as output folder, a, b.
    std::vector<Step> at;
    for (uint32_t n = nodes_[link].parent; n != kNone; n = nodes_[n].parent)
        at.push_back({n, nodes_[n].disk, nodes_[n].name});
    std::reverse(at.begin(), at.end());
    const auto path_with = [&](const std::string &last) {
        std::string p;
        // Starts at 1 because entry 0 is the output folder, whose name is empty.
        for (size_t i = 1; i < at.size(); ++i) p += at[i].name + "/";
        return p + last;
    };
    const std::string to = " (to '" + shown_name(target) + "')";
    if (target[0] == '/')
        return "symbolic link that leaves the output folder" + to;
    const std::vector<std::string> pieces = pieces_of(target);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string &c = pieces[i];
        const bool last = i + 1 == pieces.size();
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            // Only the output folder is left. From a/b/l the target "../../x" ends at x inside it,
            // while "../../../x" is refused at its third "..".
            if (at.size() == 1)
                return "symbolic link that leaves the output folder" + to;
            at.pop_back();
            continue;
        }
        Step next{kNone, Disk::kAbsent, c};
        if (at.back().node != kNone) next.node = find(at.back().node, c);
        if (next.node != kNone) {
            // An earlier piece that is a link would send the rest of the target elsewhere than the
            // names say, and the count of ".." would no longer hold.
            if (!last && nodes_[next.node].kind == Kind::kLink)
                return "symbolic link through the link " + path_of(next.node) +
                       to;
            next.disk = nodes_[next.node].disk;
        } else if (at.back().disk == Disk::kFolder) {
            // The archive does not name this one, so the disk is asked, and only below a folder
            // known to exist.
            next.disk = disk_at(path_with(c));
            if (next.disk == Disk::kLink)
                return "symbolic link through the existing link " +
                       path_with(c) + to;
        }
        // Pushed even when nothing is there, so that a following ".." has a level to leave:
        // "x/../y" ends beside x.
        at.push_back(std::move(next));
    }
    return "";
}

std::string ExtractPlan::finish() {
    // Run after all headers because a target may name, or pass through, members that come later
    // than the link. The first link refused, in archive order, is the one reported.
    for (const auto &[node, member] : links_) {
        const PlannedMember &m = members_[member];
        if (std::string why = link_refusal(node, m.symlink); !why.empty())
            return "member '" + shown_name(m.path) + "': " + why;
    }
    return "";
}

}  // namespace swmgmt
