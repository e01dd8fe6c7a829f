/*
 * Keeps the answers of one run for the next in a text file of one header line and one
 * tab-separated line per archive. load reads the file into a map for the current context and sets
 * lines of other contexts aside as raw text; find and put work on the map alone; save writes both
 * back. load has to run before save, because save replaces the whole file with what is in memory.
 * A dirty flag, set by put or by anything load ignored, decides whether save writes at all.
 */
#include "signature_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "common/events/sha256.h"
#include "toolbox/number.h"
#include "toolbox/ownership.h"

namespace crash {
namespace {

// load compares the first line with this exactly, so changing the text makes existing files be
// ignored and replaced.
constexpr char kHeader[] = "swmgmt signature cache 1";
// A larger file is not this cache's: it is not read.
constexpr uint64_t kMaxFileBytes = uint64_t{64} << 20;
// Bounds the map in load and put, and the map and the kept lines together in save.
constexpr size_t kMaxEntries = 200000;

// The first 16 hex digits of the text's SHA-256.
std::string hash16(const std::string &text) {
    const std::string h = front_end::sha256_hex(text);
    // The result has 16 characters even for a shorter digest, because parse_line refuses a context
    // of another length.
    return h.size() >= 16 ? h.substr(0, 16) : std::string(16, '0');
}

// Tabs, line ends and '%' as %XX, so that a field is one tab-free token.
std::string escaped(const std::string &s) {
    // For example, a tab between a and b followed by a percent sign becomes a%09b%25.
    std::string out;
    for (unsigned char c : s) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            char t[4];
            snprintf(t, sizeof t, "%%%02X", c);
            out += t;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Undoes escaped and accepts just the four codes it writes, with upper-case digits. On false, out
// may hold part of the text.
bool unescaped(const std::string &s, std::string &out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return false;
        const std::string h = s.substr(i + 1, 2);
        if (h != "25" && h != "09" && h != "0A" && h != "0D") return false;
        out += static_cast<char>(strtoul(h.c_str(), nullptr, 16));
        // The loop's own step passes the third character of the code.
        i += 2;
    }
    return true;
}

// A key is the five-character prefix and 16 lower-case hex digits, 21 in all. Empty passes, since
// an answer may lack a key.
bool is_key(const std::string &s, const char *prefix) {
    if (s.empty()) return true;
    if (s.size() != 21 || s.compare(0, 5, prefix) != 0) return false;
    for (size_t i = 5; i < s.size(); ++i)
        if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f')))
            return false;
    return true;
}

// Empty fields are kept, so n tabs give n + 1 fields; parse_line relies on this to count them.
std::vector<std::string> split_tabs(const std::string &line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        // Without a further tab the length is far beyond the end, and substr cuts it to the rest
        // of the line.
        out.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

// Takes -INT64_MAX to INT64_MAX. INT64_MIN is refused, as its magnitude does not fit the int64_t
// that is negated.
bool parse_i64(const std::string &s, int64_t &v) {
    if (!s.empty() && s[0] == '-') {
        uint64_t u = 0;
        if (!sysmgrcmi::parse_u64(s.substr(1), u) || u > uint64_t{INT64_MAX})
            return false;
        v = -static_cast<int64_t>(u);
        return true;
    }
    uint64_t u = 0;
    if (!sysmgrcmi::parse_u64(s, u) || u > uint64_t{INT64_MAX}) return false;
    v = static_cast<int64_t>(u);
    return true;
}

// The digits of a cache's number fields: plain decimal, no sign or spaces.
bool digits(const std::string &s) {
    // 20 digits are enough for the largest uint64_t, 18446744073709551615.
    if (s.empty() || s.size() > 20) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

struct Line {
    ArchiveKey key;
    std::string context;
    CachedAnswer answer;
};

// Fields 0 to 6 are the archive key, 7 the context hash, 8 the partial flag and 9 to 12 the
// escaped texts, in the order line_of writes them. On false, out may be partly filled and must not
// be used.
bool parse_line(const std::string &line, Line &out) {
    const std::vector<std::string> f = split_tabs(line);
    if (f.size() != 13) return false;
    // Fields 3 and 5 are times in seconds, which may be negative before 1970; parse_i64 checks
    // them instead.
    for (size_t i = 0; i < 7; ++i)
        if (!digits(f[i]) && !(i == 3 || i == 5)) return false;
    uint32_t mns = 0, cns = 0;
    if (!sysmgrcmi::parse_u64(f[0], out.key.dev) ||
        !sysmgrcmi::parse_u64(f[1], out.key.ino) ||
        !sysmgrcmi::parse_u64(f[2], out.key.size) ||
        !parse_i64(f[3], out.key.mtime) || !sysmgrcmi::parse_u32(f[4], mns) ||
        !parse_i64(f[5], out.key.ctime) || !sysmgrcmi::parse_u32(f[6], cns) ||
        mns >= 1000000000 || cns >= 1000000000)
        return false;
    out.key.mtime_ns = mns;
    out.key.ctime_ns = cns;
    out.context = f[7];
    if (out.context.size() != 16) return false;
    if (f[8] != "0" && f[8] != "1") return false;
    out.answer.partial = f[8] == "1";
    if (!unescaped(f[9], out.answer.error) ||
        !unescaped(f[10], out.answer.signature) ||
        !unescaped(f[11], out.answer.symbolic_key) ||
        !unescaped(f[12], out.answer.top_frame))
        return false;
    // An answer is an error or a signature, never both or neither.
    if (out.answer.error.empty() == out.answer.signature.empty()) return false;
    return is_key(out.answer.signature, "sig1:") &&
           is_key(out.answer.symbolic_key, "sym1:");
}

// Must stay in step with parse_line, field for field. The context needs no escaping, being a hash
// already.
std::string line_of(const ArchiveKey &k, const std::string &context,
                    const CachedAnswer &a) {
    return std::to_string(k.dev) + "\t" + std::to_string(k.ino) + "\t" +
           std::to_string(k.size) + "\t" + std::to_string(k.mtime) + "\t" +
           std::to_string(k.mtime_ns) + "\t" + std::to_string(k.ctime) + "\t" +
           std::to_string(k.ctime_ns) + "\t" + context + "\t" +
           (a.partial ? "1" : "0") + "\t" + escaped(a.error) + "\t" +
           escaped(a.signature) + "\t" + escaped(a.symbolic_key) + "\t" +
           escaped(a.top_frame) + "\n";
}

// Creates the folders of path's parent, mode 0700, as mkdir -p.
void make_parents(const std::string &path) {
    // The search starts at 1 to skip the root's slash: /a/b/c makes /a and then /a/b. Failures are
    // ignored, since a folder usually exists already; if one is really absent, opening the
    // temporary file in save reports it.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        (void)mkdir(path.substr(0, slash).c_str(), 0700);
}

// write may take only part of the text, so it goes on from what was done.
bool write_all(int fd, const std::string &s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// The change time is part of the key because setting a file's modification time back still moves
// it.
ArchiveKey ArchiveKey::of(const struct stat &st) {
    ArchiveKey k;
    k.dev = static_cast<uint64_t>(st.st_dev);
    k.ino = static_cast<uint64_t>(st.st_ino);
    k.size = static_cast<uint64_t>(st.st_size);
    k.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
    k.mtime_ns = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    k.ctime = static_cast<int64_t>(st.st_ctim.tv_sec);
    k.ctime_ns = static_cast<uint32_t>(st.st_ctim.tv_nsec);
    return k;
}

SignatureCache::SignatureCache(std::string path, std::string context)
    : path_(std::move(path)), context_(hash16(context)) {}

void SignatureCache::load() {
    entries_.clear();
    if (path_.empty()) return;
    // O_NOFOLLOW refuses a symbolic link at the path itself, and O_NONBLOCK keeps a FIFO there
    // from blocking the open.
    const sysmgrcmi::ScopedFd fd(
        open(path_.c_str(),
             O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        // No file yet is the normal first run: nothing is noted and no rewrite is asked for.
        if (errno != ENOENT) {
            ignored_ = "cannot be read (" + std::string(strerror(errno)) + ")";
            dirty_ = true;
        }
        return;
    }
    struct stat st {};
    // Checked on the open descriptor, not the path, so the file examined is the one read.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid() ||
        static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
        ignored_ = "not a regular file of this user's of at most 64 MiB";
        dirty_ = true;
        return;
    }
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        // The file may have grown since fstat, so the cap is applied to what was read as well.
        if (text.size() > kMaxFileBytes) {
            ignored_ = "larger than 64 MiB";
            dirty_ = true;
            return;
        }
    }
    const size_t first = text.find('\n');
    if (first == std::string::npos || text.compare(0, first, kHeader) != 0 ||
        first != sizeof kHeader - 1) {
        ignored_ = "not a signature cache of this version";
        dirty_ = true;
        return;
    }
    size_t dropped = 0;
    for (size_t start = first + 1; start < text.size();) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            ++dropped;  // a last line cut short
            break;
        }
        Line l;
        // A valid line beyond the entry cap is counted as dropped too. For a repeated key the
        // later line wins, and lines of other contexts keep their line end so that save can append
        // them unchanged.
        if (parse_line(text.substr(start, end - start), l) &&
            entries_.size() < kMaxEntries) {
            // Entries of another context are kept for its own runs.
            if (l.context == context_)
                entries_[l.key] = std::move(l.answer);
            else
                others_.push_back(text.substr(start, end - start + 1));
        } else {
            ++dropped;
        }
        start = end + 1;
    }
    if (dropped != 0) {
        ignored_ = std::to_string(dropped) + " line" +
                   (dropped == 1 ? "" : "s") + " that did not parse";
        dirty_ = true;
    }
}

// The pointer leads into the map: it survives a put of other keys, but a put of the same key
// changes what it shows and load invalidates it.
const CachedAnswer *SignatureCache::find(const ArchiveKey &k) const {
    const auto it = entries_.find(k);
    return it == entries_.end() ? nullptr : &it->second;
}

// In a full cache a known key can still be replaced, while a new one is silently not kept. The
// answer needs exactly one of error and signature, or the next load drops its line.
void SignatureCache::put(const ArchiveKey &k, CachedAnswer a) {
    if (entries_.size() >= kMaxEntries && entries_.find(k) == entries_.end())
        return;
    entries_[k] = std::move(a);
    dirty_ = true;
}

std::string SignatureCache::save() {
    if (path_.empty() || !dirty_) return "";
    make_parents(path_);
    std::string text = std::string(kHeader) + "\n";
    for (const auto &[k, a] : entries_) text += line_of(k, context_, a);
    // Other contexts get the room this one leaves: with 199990 entries, at most 10 of their lines
    // are written.
    for (size_t i = 0; i < others_.size() && entries_.size() + i < kMaxEntries;
         ++i)
        text += others_[i];
    // A name no other writer takes: the pid and random digits, created
    // exclusively.
    std::random_device rd;
    const std::string temp =
        path_ + ".tmp." + std::to_string(getpid()) + "." + std::to_string(rd());
    {
        const sysmgrcmi::ScopedFd fd(open(
            temp.c_str(),
            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
            0600));
        if (!fd.valid()) return "cannot write " + temp + ": " + strerror(errno);
        // The data is flushed before the rename, so that a system crash does not leave the final
        // name on an incomplete file.
        if (!write_all(fd.get(), text) || fsync(fd.get()) != 0) {
            // Copied before unlink, which may change errno.
            const std::string why = strerror(errno);
            (void)unlink(temp.c_str());
            return "cannot write " + temp + ": " + why;
        }
    }
    if (rename(temp.c_str(), path_.c_str()) != 0) {
        const std::string why = strerror(errno);
        (void)unlink(temp.c_str());
        return "cannot rename " + temp + " to " + path_ + ": " + why;
    }
    // Cleared only here, so a failed save can be tried again.
    dirty_ = false;
    return "";
}

std::string default_cache_path() {
    const char *xdg = getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/swmgmt/signatures";
    const char *home = getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.cache/swmgmt/signatures";
    return "";
}

std::string cache_context(uint64_t max_core_bytes,
                          const std::string &symbols_dir, bool debuginfod) {
    // A dash marks runs that ask no server, which keeps them apart from runs with debuginfod on
    // but no servers set.
    const char *urls = getenv("DEBUGINFOD_URLS");
    return "sig1 sym1\nmax " + std::to_string(max_core_bytes) + "\nsymbols " +
           symbols_dir + "\ndebuginfod " +
           (debuginfod ? std::string(urls ? urls : "") : std::string("-")) +
           "\n";
}

}  // namespace crash
