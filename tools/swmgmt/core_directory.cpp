/*
 * Reads the names in a directory, keeps those that parse as core archives, and finds the archive
 * that a catalogue record describes. list() must run before path_of(), which searches the names
 * held from that listing and does not read the directory again. The module, process and pid of an
 * archive come from its name alone; its modification time is consulted when those leave several
 * candidates.
 */
#include "core_directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace swmgmt {
namespace {

bool hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
           (c >= 'A' && c <= 'F');
}

struct DirCloser {
    void operator()(DIR *d) const { (void)closedir(d); }
};

}  // namespace

// The result views the caller's characters, so it must not outlive them. A path ending in a slash
// gives an empty name.
std::string_view base_name(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// For example, x_0x501_bgp_log.1234.tar.gz gives module 5 (0x501 >> 8), process bgp and pid 1234.
std::optional<ArchiveName> read_archive_name(std::string_view name) {
    if (name.find("tar.gz.done") != std::string_view::npos ||
        name.find("tar.gz") == std::string_view::npos)
        return std::nullopt;
    size_t first = name.find('_');
    if (first == std::string_view::npos ||
        name.compare(first + 1, 2, "0x") != 0)
        return std::nullopt;
    size_t at = first + 3;
    uint64_t id = 0;
    size_t digits = 0;
    for (; at < name.size() && hex(name[at]); ++at, ++digits) {
        char c = name[at];
        uint64_t d = c <= '9'   ? static_cast<uint64_t>(c - '0')
                     : c <= 'F' ? static_cast<uint64_t>(c - 'A' + 10)
                                : static_cast<uint64_t>(c - 'a' + 10);
        id = id * 16 + d;
        // Checked at each digit, so id cannot overflow however long the run; leading zeros do no
        // harm.
        if (id > 0x7FFFFFFF) return std::nullopt;
    }
    if (digits == 0 || at >= name.size() || name[at] != '_')
        return std::nullopt;
    const size_t second = at;
    const size_t last = name.rfind('_');
    // The first "_log." must also start at the last underscore: a process name may hold
    // underscores, as in a_b, but not "_log." itself.
    if (last <= second || name.find("_log.", first + 1) != last ||
        name.compare(last, 5, "_log.") != 0)
        return std::nullopt;
    at = last + 5;
    int64_t pid = 0;
    digits = 0;
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9';
         ++at, ++digits) {
        pid = pid * 10 + (name[at] - '0');
        if (pid > INT32_MAX) return std::nullopt;
    }
    if (digits == 0 || at >= name.size() || name[at] != '.')
        return std::nullopt;
    return ArchiveName{static_cast<uint32_t>((id >> 8) & 0xFF),
                       std::string(name.substr(second + 1, last - second - 1)),
                       static_cast<int32_t>(pid)};
}

// Results are appended, so a second call on the same object would add to the first. A read error
// returns false but leaves the names read so far.
bool CoreDirectory::list(const std::string &path, std::string &error) {
    path_ = path;
    std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
    if (!dir) {
        error = strerror(errno);
        return false;
    }
    errno = 0;
    while (const struct dirent *d = readdir(dir.get())) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0)
            continue;
        // Counts names that are not archives too.
        ++entries_;
        if (auto parsed = read_archive_name(d->d_name))
            archives_.push_back({d->d_name, std::move(*parsed)});
        // readdir returns null both at the end and on an error, and errno alone tells them apart;
        // the work above may have changed it.
        errno = 0;
    }
    if (errno != 0) {
        error = strerror(errno);
        return false;
    }
    return true;
}

std::optional<std::string> CoreDirectory::path_of(
    const sysmgrcmi_core_entry &e) const {
    // The record's name may have been cut to fit its 100 bytes.
    const std::string process(e.proc_name,
                              strnlen(e.proc_name, sizeof e.proc_name));
    // A name of 99 bytes fills the record, so it is compared as a prefix; a shorter one must be
    // equal.
    const bool may_be_cut = process.size() == sizeof e.proc_name - 1;
    std::vector<std::string> matches;
    for (const auto &a : archives_) {
        const std::string &p = a.parsed.process;
        bool same_name = may_be_cut ? p.compare(0, process.size(), process) == 0
                                    : p == process;
        if (a.parsed.module == e.mod_num && a.parsed.pid == e.pid && same_name)
            matches.push_back(path_ + "/" + a.name);
    }
    // A lone match is taken without comparing its time.
    if (matches.size() == 1) return matches[0];
    std::optional<std::string> found;
    for (const auto &m : matches) {
        struct stat st {};
        if (stat(m.c_str(), &st) != 0 ||
            static_cast<uint32_t>(st.st_mtime) != e.file_stat_value)
            continue;
        // Two candidates with the record's time cannot be told apart, so neither is returned.
        if (found) return std::nullopt;
        found = m;
    }
    return found;
}

}  // namespace swmgmt
