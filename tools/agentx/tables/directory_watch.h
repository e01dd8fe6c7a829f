// An inotify watch on one directory: whether anything in it changed (a name
// came, went or was renamed, a file was written or its times or mode
// changed, the directory itself was changed, moved or removed) since the
// last time it was asked.  Asked at each request; never blocks.
#pragma once

#include <sys/types.h>

#include <string>

#include "toolbox/ownership.h"

namespace agentx {

class DirectoryWatch {
public:
    // Watches path, whose status is dev and ino, in place of what was
    // watched; false (and nothing watched) when inotify refuses it.
    bool start(const std::string &path, dev_t dev, ino_t ino);
    void stop();

    // Whether the watch is on this very directory (the same path text,
    // device and inode).
    bool watching(const std::string &path, dev_t dev, ino_t ino) const;

    // Whether the directory changed since the watch started or since the
    // last call; reads every event queued.  True when nothing is watched or
    // an event was lost, since then nothing tells that it did not.
    bool changed();

private:
    sysmgrcmi::ScopedFd fd_;  // the inotify instance
    int wd_ = -1;
    std::string path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

}  // namespace agentx
