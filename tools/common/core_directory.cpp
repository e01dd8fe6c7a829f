#include "core_directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include "toolbox/archive_name.h"
#include "toolbox/ownership.h"

namespace front_end {

std::string_view base_name(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<ArchiveName> read_archive_name(std::string_view name) {
    sysmgrcmi::StrictArchiveName strict;
    if (!sysmgrcmi::read_archive_name_strictly(name, strict))
        return std::nullopt;
    return ArchiveName{strict.module, std::string(strict.process), strict.pid};
}

bool CoreDirectory::list(const std::string &path, std::string &error) {
    path_ = path;
    sysmgrcmi::DirPtr dir(opendir(path.c_str()));
    if (!dir) {
        error = strerror(errno);
        return false;
    }
    errno = 0;
    while (const struct dirent *d = readdir(dir.get())) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0)
            continue;
        ++entries_;
        if (auto parsed = read_archive_name(d->d_name))
            archives_.push_back({d->d_name, std::move(*parsed)});
        errno = 0;
    }
    if (errno != 0) {
        error = strerror(errno);
        return false;
    }
    index();
    return true;
}

namespace {

using Key = std::tuple<uint32_t, std::string_view, int32_t>;

Key key_of(const ListedArchive &a) {
    return {a.parsed.module, a.parsed.process, a.parsed.pid};
}

}  // namespace

void CoreDirectory::index() {
    by_key_.resize(archives_.size());
    for (size_t i = 0; i < by_key_.size(); ++i)
        by_key_[i] = static_cast<uint32_t>(i);
    std::sort(by_key_.begin(), by_key_.end(), [this](uint32_t a, uint32_t b) {
        return key_of(archives_[a]) < key_of(archives_[b]);
    });
}

std::vector<size_t> CoreDirectory::find(uint32_t module,
                                        std::string_view process,
                                        int32_t pid) const {
    const Key want{module, process, pid};
    auto at = std::lower_bound(
        by_key_.begin(), by_key_.end(), want,
        [this](uint32_t i, const Key &k) { return key_of(archives_[i]) < k; });
    std::vector<size_t> out;
    for (; at != by_key_.end() && key_of(archives_[*at]) == want; ++at)
        out.push_back(*at);
    return out;
}

std::optional<std::string> CoreDirectory::path_of(
    const sysmgrcmi_core_entry &e) const {
    const std::optional<size_t> i = index_of(e);
    if (!i) return std::nullopt;
    return path_ + "/" + archives_[*i].name;
}

std::optional<size_t> CoreDirectory::index_of(
    const sysmgrcmi_core_entry &e) const {
    // The record's name may have been cut to fit its 100 bytes.
    const std::string_view process(e.proc_name,
                                   strnlen(e.proc_name, sizeof e.proc_name));
    const bool may_be_cut = process.size() == sizeof e.proc_name - 1;
    std::vector<size_t> matches;
    if (may_be_cut) {
        // Rare: a name at the record's limit may stand for a longer one.
        for (size_t i = 0; i < archives_.size(); ++i) {
            const ArchiveName &a = archives_[i].parsed;
            if (a.module == e.mod_num && a.pid == e.pid &&
                a.process.compare(0, process.size(), process) == 0)
                matches.push_back(i);
        }
    } else {
        matches = find(e.mod_num, process, e.pid);
    }
    if (matches.size() == 1) return matches[0];
    // Among several, the one whose time is the record's.
    std::optional<size_t> found;
    for (size_t i : matches) {
        struct stat st {};
        const std::string path = path_ + "/" + archives_[i].name;
        if (stat(path.c_str(), &st) != 0 ||
            static_cast<uint32_t>(st.st_mtime) != e.file_stat_value)
            continue;
        if (found) return std::nullopt;
        found = i;
    }
    return found;
}

}  // namespace front_end
