// How long each front end waits for a file to stop changing before it
// takes the file as complete, each rule with its reason.  The times differ
// on purpose: each weighs how soon its reader wants the file against how
// a writer may still be at it.
#pragma once

#include <cstdint>

namespace front_end {

// swmgmt watch: an archive closed after writing (or linked in) is complete
// once its size has stayed the same this long, so that an archive written
// in pieces is told once, whole; one renamed into place is complete at
// once.
inline constexpr long kWatchArchiveSettleMs = 1000;

// swmgmt watch: the fabric status file is walked once written and closed,
// linked in, or renamed into place; linked in, a tenth of a second later,
// time for an open(O_CREAT) to show its IN_OPEN.
inline constexpr long kWatchFabricSettleMs = 100;

// The subagent's notifier: an archive, the fabric status file and the
// local status file are complete once unchanged this long, shorter than
// watch's, so that a notification follows the file closely while the
// agent's one thread is never held.
inline constexpr long kNotifierSettleMs = 300;

// swmgmt prune: an archive written to, renamed or its status changed
// within this long before now (or as far after it, a clock a little ahead
// of the file system's) may still be written, and is not removed.
inline constexpr int64_t kPruneSettleNanoseconds = 2'000'000'000;

// The subagent's fabric table: a walk of the status files is kept past its
// few seconds only when both files were unchanged this long when it was
// taken, so that a later change stamps them anew on any clock tick or
// time-stamp granularity up to that.
inline constexpr int kFabricTableSettleSeconds = 2;

}  // namespace front_end
