#include "unwinder.h"

namespace crash {
namespace {

using Clock = std::chrono::steady_clock;

struct Unwinding {
    const AnalysisOptions &o;
    Clock::time_point deadline;
    const CoreNotes &notes;
    std::vector<Thread> &threads;
    bool timed_out = false;
    bool threads_cut = false;
    Thread *thread = nullptr;
};

int on_frame(Dwfl_Frame *frame, void *arg) {
    auto *u = static_cast<Unwinding *>(arg);
    Thread &t = *u->thread;
    if (t.frames.size() >= u->o.max_frames) {
        t.frames_cut = true;
        return DWARF_CB_ABORT;
    }
    // The clock is read every 256 frames: a frame costs far less.
    if (t.frames.size() % 256 == 255 && Clock::now() > u->deadline) {
        u->timed_out = true;
        return DWARF_CB_ABORT;
    }
    Dwarf_Addr pc = 0;
    bool activation = false;
    if (!dwfl_frame_pc(frame, &pc, &activation)) {
        t.stopped = dwfl_error();
        return DWARF_CB_ABORT;
    }
    Frame f;
    f.pc = pc;
    f.activation = activation;
    t.frames.push_back(f);
    return DWARF_CB_OK;
}

// Threads past a cap or the time limit are passed over, not aborted at:
// libdwfl (0.188) leaks the walk's state when its thread callback aborts.
int on_thread(Dwfl_Thread *thread, void *arg) {
    auto *u = static_cast<Unwinding *>(arg);
    if (u->timed_out) return DWARF_CB_OK;
    if (u->threads.size() >= u->o.max_threads) {
        u->threads_cut = true;
        return DWARF_CB_OK;
    }
    if (Clock::now() > u->deadline) {
        u->timed_out = true;
        return DWARF_CB_OK;
    }
    u->threads.emplace_back();
    Thread &t = u->threads.back();
    t.tid = static_cast<int32_t>(dwfl_thread_tid(thread));
    for (const ThreadNote &n : u->notes.threads)
        if (n.tid == t.tid) {
            t.signal = n.signal;
            break;
        }
    u->thread = &t;
    const int rc = dwfl_thread_getframes(thread, on_frame, u);
    if (rc == -1 && t.stopped.empty()) {
        // The unwinder's own end: no further frame could be had.
        t.stopped = dwfl_error();
    }
    u->thread = nullptr;
    return DWARF_CB_OK;
}

}  // namespace

std::string dwfl_error() {
    const char *m = dwfl_errmsg(-1);
    return m != nullptr ? m : "unknown error";
}

Unwound unwind_threads(Dwfl *dwfl, const CoreNotes &notes,
                       const AnalysisOptions &o, Clock::time_point deadline,
                       std::vector<Thread> &threads) {
    Unwinding u{o, deadline, notes, threads};
    (void)dwfl_getthreads(dwfl, on_thread, &u);
    return {u.timed_out, u.threads_cut};
}

}  // namespace crash
