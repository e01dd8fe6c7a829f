// An inotify watch on one folder that tells which of its files came and
// went: a file is told as come once it is complete (renamed into place, or
// closed after writing) and its size has not changed for a settle time, so
// that a file written slowly in pieces is told once; a file is told as gone
// when it is removed or renamed away.  Never blocks: poll() is called from
// the caller's own loop or timer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "toolbox/ownership.h"

namespace events {

struct FolderEvent {
    enum Kind { kCame, kWent, kLost };  // kLost: events were dropped
    Kind kind;
    std::string name;  // the file's name in the folder (empty for kLost)
    off_t size = 0;    // kCame: the settled size
};

class FolderWatch {
public:
    // settle_ms: how long a complete file's size must stay the same.
    explicit FolderWatch(long settle_ms) : settle_ms_(settle_ms) {}

    // Watches path in place of what was watched; false when inotify
    // refuses it (nothing is watched then).
    bool start(const std::string &path);
    void stop();
    bool watching() const { return fd_.has_value(); }
    const std::string &path() const { return path_; }

    // The events read since the last call, and the files that settled;
    // now_ms is a monotonic time in milliseconds.
    std::vector<FolderEvent> poll(long long now_ms);

private:
    struct Pending {
        off_t size = -1;
        long long since_ms = 0;
    };
    void read_events(long long now_ms, std::vector<FolderEvent> &out);

    long settle_ms_;
    std::optional<sysmgrcmi::ScopedFd> fd_;
    std::string path_;
    std::map<std::string, Pending> pending_;  // complete, not yet settled
};

}  // namespace events
