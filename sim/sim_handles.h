// Ownership of the simulated platform's streams and descriptors: closed on
// every path out of their scope.  (The sim stands on the public headers
// alone, so it does not share the library's internal helpers.)
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace sysmgrsim {

struct FileCloser {
    void operator()(FILE *f) const { (void)fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

class ScopedFd {
public:
    explicit ScopedFd(int fd) : fd_(fd) {}
    ~ScopedFd() {
        if (fd_ >= 0) (void)close(fd_);
    }
    ScopedFd(const ScopedFd &) = delete;
    ScopedFd &operator=(const ScopedFd &) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

}  // namespace sysmgrsim
