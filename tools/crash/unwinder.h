// Every thread of a core unwound by libdwfl, within the frame, thread and
// time caps: each frame's address as unwound, placed later.
#pragma once

#include <elfutils/libdwfl.h>

#include <chrono>
#include <vector>

#include "core_analysis.h"
#include "core_notes.h"

namespace crash {

struct Unwound {
    bool timed_out = false;    // the time limit was reached
    bool threads_cut = false;  // more threads than max_threads
};

// Appends each thread of dwfl's attached core to threads, in the core's
// order, with its signal from notes.
Unwound unwind_threads(Dwfl *dwfl, const CoreNotes &notes,
                       const AnalysisOptions &o,
                       std::chrono::steady_clock::time_point deadline,
                       std::vector<Thread> &threads);

// libdwfl's last error as text.
std::string dwfl_error();

}  // namespace crash
