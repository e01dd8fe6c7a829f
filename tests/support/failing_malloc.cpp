#include "failing_malloc.h"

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

// Static storage only: the allocator runs before any constructor and
// must never allocate.
constinit bool counting{};
constinit size_t counted{};
constinit size_t fail_at{};
constinit bool delivered{};

// True when this allocation is the one to fail.
bool refuse() {
    if (!counting) return false;
    if (++counted != fail_at) return false;
    delivered = true;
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

namespace testing_support::failing_malloc {

void arm(size_t n) {
    counted = 0;
    fail_at = n;
    delivered = false;
    counting = true;
}

void pause() {
    counting = false;
}

void resume() {
    counting = true;
}

size_t disarm() {
    counting = false;
    fail_at = 0;
    return counted;
}

bool failed() {
    return delivered;
}

}  // namespace testing_support::failing_malloc
