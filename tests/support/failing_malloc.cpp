// The whole process's allocator replaced on top of glibc's, so that the C
// library's own allocations (scandir's, fopen's, opendir's) fail as the fault
// injector says too.  Not for sanitizer builds, whose runtime owns malloc.

#include "fault_injection.h"

#include <cerrno>
#include <cstdint>

// glibc's allocator under its own names.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);
void *__libc_memalign(size_t alignment, size_t size);
void *__libc_valloc(size_t size);
void *__libc_pvalloc(size_t size);
}

namespace {

// True when this allocation is to fail (errno ENOMEM).
bool refuse() {
    const testing_support::faults::Fault *fault = nullptr;
    if (!testing_support::faults::should_fail(
            testing_support::faults::Op::allocation, &fault))
        return false;
    errno = ENOMEM;
    return true;
}

bool valid_alignment(size_t alignment) {
    return alignment != 0 && (alignment & (alignment - 1)) == 0;
}

}  // namespace

extern "C" {

void *malloc(size_t size) {
    return refuse() ? nullptr : __libc_malloc(size);
}

void *calloc(size_t count, size_t size) {
    return refuse() ? nullptr : __libc_calloc(count, size);
}

void *realloc(void *block, size_t size) {
    return refuse() ? nullptr : __libc_realloc(block, size);
}

void free(void *block) {
    __libc_free(block);
}

void *memalign(size_t alignment, size_t size) {
    return refuse() ? nullptr : __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) {
    if (!valid_alignment(alignment)) {
        errno = EINVAL;
        return nullptr;
    }
    return refuse() ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size) {
    if (!valid_alignment(alignment) || alignment % sizeof(void *) != 0)
        return EINVAL;
    if (refuse()) return ENOMEM;
    void *block = __libc_memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}

void *valloc(size_t size) {
    return refuse() ? nullptr : __libc_valloc(size);
}

void *pvalloc(size_t size) {
    return refuse() ? nullptr : __libc_pvalloc(size);
}

}  // extern "C"

namespace testing_support::faults {

bool process_allocator_replaced() {
    return true;
}

}  // namespace testing_support::faults
