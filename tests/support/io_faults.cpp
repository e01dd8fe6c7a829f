// read, lseek and readdir of the binaries linked with
// -Wl,--wrap=read,--wrap=lseek,--wrap=readdir (and lseek64 and readdir64,
// which 32-bit large-file builds call), failing as the fault injector says.
// scandir reads its directory through the C library's internal readdir, so
// only the callers' own readdir calls fail.

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "fault_injection.h"

using testing_support::faults::Fault;
using testing_support::faults::Op;
using testing_support::faults::should_fail;

namespace {

// A failing readdir returns null with errno set, as at a read error part-way.
template <typename Entry>
Entry *failing_readdir(DIR *dir, Entry *(*real)(DIR *)) {
    const Fault *f = nullptr;
    if (!should_fail(Op::readdir, &f)) return real(dir);
    errno = f->err != 0 ? f->err : EIO;
    return nullptr;
}

}  // namespace

extern "C" {
ssize_t __real_read(int fd, void *buf, size_t count);
// The C library's own offset types: lseek takes the host's default one,
// lseek64 the 64-bit one, whatever _FILE_OFFSET_BITS says here.
__off_t __real_lseek(int fd, __off_t offset, int whence);
__off64_t __real_lseek64(int fd, __off64_t offset, int whence);
struct dirent *__real_readdir(DIR *dir);
struct dirent64 *__real_readdir64(DIR *dir);

ssize_t __wrap_read(int fd, void *buf, size_t count) {
    const Fault *f = nullptr;
    if (!should_fail(Op::read, &f)) return __real_read(fd, buf, count);
    if (f->err != 0) {
        errno = f->err;
        return -1;
    }
    return __real_read(fd, buf,
                       count < f->short_bytes ? count : f->short_bytes);
}

__off_t __wrap_lseek(int fd, __off_t offset, int whence) {
    const Fault *f = nullptr;
    if (!should_fail(Op::lseek, &f)) return __real_lseek(fd, offset, whence);
    errno = f->err != 0 ? f->err : EIO;
    return -1;
}

__off64_t __wrap_lseek64(int fd, __off64_t offset, int whence) {
    const Fault *f = nullptr;
    if (!should_fail(Op::lseek, &f)) return __real_lseek64(fd, offset, whence);
    errno = f->err != 0 ? f->err : EIO;
    return -1;
}

struct dirent *__wrap_readdir(DIR *dir) {
    return failing_readdir(dir, __real_readdir);
}

struct dirent64 *__wrap_readdir64(DIR *dir) {
    return failing_readdir(dir, __real_readdir64);
}
}
