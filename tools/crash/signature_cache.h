// The signatures of core archives already analysed, kept in one file so
// that a listing analyses each archive once.  An entry is keyed by the
// archive's device, inode, size, modification and change times (with
// nanoseconds) and by the context of its answer (the signature rule's
// version, the core's size cap and the symbol sources, which the symbolic
// key and the top frame's text depend on).  The file is read defensively:
// a missing, foreign (another owner's, not a regular file), corrupt or
// oversized file, or a line that does not parse, is ignored and the file
// rewritten; it is written atomically (a temporary file of mode 0600 in
// the same folder, renamed over it).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace crash {

struct ArchiveKey {
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t mtime = 0, ctime = 0;
    uint32_t mtime_ns = 0, ctime_ns = 0;

    static ArchiveKey of(const struct stat &st);
    auto tie() const {
        return std::tie(dev, ino, size, mtime, mtime_ns, ctime, ctime_ns);
    }
    bool operator<(const ArchiveKey &o) const { return tie() < o.tie(); }
};

// What is kept of an answer: error (lasting errors alone are kept), or the
// signature, symbolic key, top frame and whether it was partial.
struct CachedAnswer {
    std::string error, signature, symbolic_key, top_frame;
    bool partial = false;
};

class SignatureCache {
public:
    // path: the cache's file ("" for none: nothing read or written);
    // context: what the answers depend on beside the archive.
    SignatureCache(std::string path, std::string context);

    // Reads the file; what cannot be trusted is dropped (and the file
    // marked to be rewritten).  Notes what it ignored, for the caller's
    // verbose output.
    void load();
    const CachedAnswer *find(const ArchiveKey &k) const;
    void put(const ArchiveKey &k, CachedAnswer a);
    // Writes the file when anything changed; "" or why it could not.
    std::string save();

    const std::string &path() const { return path_; }
    const std::string &ignored() const { return ignored_; }

private:
    std::string path_, context_, ignored_;
    std::map<ArchiveKey, CachedAnswer> entries_;
    std::vector<std::string> others_;  // lines of other contexts, kept
    bool dirty_ = false;
};

// $XDG_CACHE_HOME/swmgmt/signatures, else $HOME/.cache/swmgmt/signatures;
// "" when neither is an absolute path.
std::string default_cache_path();

// The context text of an answer: the rule's version, the size cap, the
// store and whether (and which) debuginfod servers were asked.
std::string cache_context(uint64_t max_core_bytes,
                          const std::string &symbols_dir, bool debuginfod);

}  // namespace crash
