/*
 * Keeps one fault slot per operation, plus one pause flag shared by all of them. Arming overwrites
 * a slot, and each intercepted call then goes through should_fail(), which counts it and decides
 * whether it fails.
 */
#include "fault_injection.h"

#include <cerrno>

namespace testing_support::faults {
namespace {

struct State {
    bool armed;
    Fault fault;
    size_t calls;
    bool delivered;
};

constexpr size_t kOps = static_cast<size_t>(Op::count_);
constinit State states[kOps]{};
constinit bool paused{};

State &of(Op op) {
    return states[static_cast<size_t>(op)];
}

}  // namespace

void arm(Op op, const Fault &fault) {
    of(op) = State{true, fault, 0, false};
}

void fail_allocation(size_t nth, Repeat repeat) {
    arm(Op::allocation, Fault{nth, repeat, ENOMEM, 0});
}

size_t disarm(Op op) {
    const size_t calls = of(op).calls;
    // The count and the delivered flag stay in the slot, so delivered() still answers after
    // disarming, until the next arm().
    of(op).armed = false;
    return calls;
}

void disarm_all() {
    for (auto &s : states) s.armed = false;
    paused = false;
}

size_t counted(Op op) {
    return of(op).armed ? of(op).calls : 0;
}

bool delivered(Op op) {
    return of(op).delivered;
}

void pause() {
    paused = true;
}

void resume() {
    paused = false;
}

// Defined again, returning true, by failing_malloc.cpp.
__attribute__((weak)) bool process_allocator_replaced() {
    return false;
}

bool should_fail(Op op, const Fault **fault) {
    State &s = of(op);
    if (!s.armed || paused) return false;
    const size_t call = ++s.calls;
    const size_t nth = s.fault.nth;
    // With nth 3, calls 1 and 2 pass and call 3 fails; call 4 fails only under keep_failing.
    if (nth == 0 || call < nth) return false;
    if (call > nth && s.fault.repeat == Repeat::once) return false;
    s.delivered = true;
    *fault = &s.fault;
    return true;
}

}  // namespace testing_support::faults
