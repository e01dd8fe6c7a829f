// An inotify watch on one folder that tells which of its files came and
// went.  A file is told as come once it is complete and its size has not
// changed for a settle time, so that a file written slowly in pieces is
// told once: closed after writing, or published whole (linked in by link or
// linkat, an O_TMPFILE included, with no one opening it under that name),
// or renamed into place (told at once where the rules say so).  A name is
// told as gone when it is removed or renamed away, or replaced by a rename
// over it.  After lost events (the queue overflowed) the folder is read
// again and compared: the names gone are told, and the new ones settle as
// if just closed.  The folder itself removed, moved away or replaced at its
// path (checked at each poll, at most a second apart: the folder's own
// events do not come while any descriptor holds it open) ends the watch.
// Never blocks: poll() is called from the caller's own loop or timer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "toolbox/ownership.h"

namespace front_end::events {

struct FolderEvent {
    enum Kind {
        kNamed,  // a name came into the folder (not complete yet)
        kCame,   // a file complete and settled
        kWent,   // a name went: removed, renamed away or replaced
        kLost,   // events were dropped; the names were read again (the
                 // kWent and kNamed of the difference come before it)
        kGone,   // the folder is no longer there: nothing is watched now
    };
    Kind kind;
    std::string name;  // the name in the folder (empty for kLost, kGone)
    off_t size = 0;    // kCame: the settled size
};

struct SettleRules {
    long settle_ms;  // how long a complete file's size must stay the same
    bool renamed_at_once = false;  // a file renamed into place is complete
                                   // as it is: told at the next poll
};

class FolderWatch {
public:
    explicit FolderWatch(SettleRules rules) : rules_(rules) {}

    // Watches path in place of what was watched, then reads its names (so
    // that none made in between is missed); false when it cannot (nothing
    // is watched then).
    bool start(const std::string &path);
    void stop();
    bool watching() const { return fd_.valid(); }
    const std::string &path() const { return path_; }
    // The inotify descriptor, for poll(2): readable when events wait; -1
    // when nothing is watched.
    int fd() const { return fd_.get(); }
    // Whether name lies in the folder, as its events tell.
    bool has(const std::string &name) const { return names_.count(name); }
    const std::set<std::string> &names() const { return names_; }

    // The events read since the last call, and the files that settled;
    // now_ms is a monotonic time in milliseconds.
    std::vector<FolderEvent> poll(long long now_ms);
    // When a poll next has something to tell that no event will wake the
    // caller for: a file's settle time, or the folder's next check.
    long long next_due_ms() const;

private:
    struct Pending {
        int opens = 0;         // opened under this name and not closed
        bool settling = true;  // complete: settles unless opened again
        off_t size = -1;
        long long since_ms = 0;
    };
    void read_events(long long now_ms, std::vector<FolderEvent> &out);
    void apply(uint32_t mask, const std::string &name, long long now_ms,
               std::vector<FolderEvent> &out);
    void read_again(long long now_ms, std::vector<FolderEvent> &out);
    bool folder_still_there() const;
    void settle(long long now_ms, std::vector<FolderEvent> &out);
    void came(const std::string &name, std::vector<FolderEvent> &out);

    SettleRules rules_;
    sysmgrcmi::ScopedFd fd_;      // the inotify instance
    sysmgrcmi::ScopedFd folder_;  // O_PATH, for its status
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::string path_;
    std::set<std::string> names_;
    std::map<std::string, Pending> pending_;  // came, not told yet
    long long checked_ms_ = 0;
};

}  // namespace front_end::events
