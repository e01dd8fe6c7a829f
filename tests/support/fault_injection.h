// The test build's one fault injector.  A test arms an operation (an
// allocation, a read, an lseek) to fail at its n-th call from now, once or
// for that call and every one after; the interceptors of each operation ask
// should_fail() and deliver the failure:
//   allocations  the ld --wrap wrappers around the library's and the
//                simulated platform's malloc family (alloc_tracker.cpp), or,
//                in a binary that links failing_malloc.cpp, the process's
//                whole allocator (the C library's own allocations included);
//   read, lseek, readdir  the ld --wrap wrappers of io_faults.cpp
//                (binaries that link test_io_faults): a read can fail with an
//                errno value or come back short; a readdir fails with an
//                errno value (0: EIO).
// Calls are counted from arming until disarm(); pause() and resume() leave
// out what a test does itself between the calls it examines.  State is
// static storage only: the allocation hooks run before any constructor and
// must never allocate.
#pragma once

#include <cstddef>

namespace testing_support::faults {

enum class Op { allocation, read, lseek, readdir, count_ };

enum class Repeat { once, keep_failing };

// What a failing call does.  err: the errno value it fails with, or 0 (read
// only) for a short read of at most short_bytes bytes, which succeeds.
struct Fault {
    size_t nth = 1;  // 1: the next call; 0: count only, never fail
    Repeat repeat = Repeat::once;
    int err = 0;
    size_t short_bytes = 1;
};

// Arms op with a fault and starts counting its calls.
void arm(Op op, const Fault &fault);
// Arms an allocation failure (errno ENOMEM) at the n-th allocation; n = 0
// only counts.
void fail_allocation(size_t nth, Repeat repeat = Repeat::once);

// Stops counting and failing op; returns the calls counted since arming.
size_t disarm(Op op);
void disarm_all();

// Calls of op counted since arming (0 when not armed).
size_t counted(Op op);
// True once an armed fault of op has been delivered.
bool delivered(Op op);

// Leave out of counting (and failing) every call until resume().
void pause();
void resume();

// True in a binary whose whole allocator is replaced (failing_malloc.cpp);
// the ld --wrap wrappers then leave the injecting to it.
bool process_allocator_replaced();

// For the interceptors: true when this call of op is to fail; *fault then
// says how.
bool should_fail(Op op, const Fault **fault);

}  // namespace testing_support::faults
