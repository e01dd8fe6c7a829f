// Ownership of what the library acquires: a malloc'd block, a stdio stream,
// a directory stream and a file descriptor, each released on every path out of
// its owner's scope unless handed on with release().
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace sysmgrcmi {

struct FreeDeleter {
    void operator()(void *block) const { free(block); }
};

template <typename T = void>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

struct FileCloser {
    // A read stream's close result says nothing the caller could act on.
    void operator()(FILE *stream) const { (void)fclose(stream); }
};

using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct DirCloser {
    void operator()(DIR *dir) const { (void)closedir(dir); }
};

using DirPtr = std::unique_ptr<DIR, DirCloser>;

class ScopedFd {
public:
    // Holding nothing (-1) until reset.
    ScopedFd() : fd_(-1) {}
    explicit ScopedFd(int fd) : fd_(fd) {}
    ~ScopedFd() { reset(); }
    ScopedFd(const ScopedFd &) = delete;
    ScopedFd &operator=(const ScopedFd &) = delete;
    // Moved, the descriptor goes with the new owner; the one moved from
    // holds nothing.
    ScopedFd(ScopedFd &&other) noexcept : fd_(other.release()) {}
    ScopedFd &operator=(ScopedFd &&other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Closes the descriptor held, if any, and holds fd (-1: nothing).
    void reset(int fd = -1) {
        if (fd_ >= 0) (void)close(fd_);
        fd_ = fd;
    }

    // Gives the descriptor up (to a stream that now owns it, say) and
    // returns it; the ScopedFd no longer closes it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

}  // namespace sysmgrcmi
