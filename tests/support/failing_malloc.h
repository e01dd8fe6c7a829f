// A process-wide allocator for the test build that can make the N-th
// allocation fail: it replaces malloc, calloc, realloc, free and the aligned
// allocators for the whole process (the C library's own allocations, such as
// those of scandir, fopen and opendir, included) on top of glibc's
// allocator.  Allocations are counted only inside a window that a test opens
// right before the call it examines and closes right after, so the test
// framework's own allocations never count.  Not for sanitizer builds, whose
// runtime owns malloc.
#pragma once

#include <cstddef>

namespace testing_support::failing_malloc {

// Opens a counting window: the fail_at-th allocation from now fails with
// errno ENOMEM (0: none fails).
void arm(size_t fail_at);

// Stops and resumes counting inside a window (between the calls of a walk,
// where the test itself allocates).
void pause();
void resume();

// Closes the window and returns the allocations counted in it.
size_t disarm();

// True once the armed failure has been delivered.
bool failed();

}  // namespace testing_support::failing_malloc
