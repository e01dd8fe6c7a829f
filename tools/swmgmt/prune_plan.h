// Which archives cores prune removes: the rules alone, over a listing the
// command took (no file system here).
//
//   --older-than TIME  archives taken before TIME;
//   --keep-last N      all but the N newest archives of each process;
//   --max-bytes BYTES  then the oldest archives left, one by one, until the
//                      archives listed hold at most BYTES.
//
// Whatever the limits, an archive is kept when it is its process's newest
// settled archive, or not settled itself (still being written, or under a
// temporary name).  A process is a module and a process name; "newest" and
// "oldest" go by the time taken, then by name.  The goal is reached when
// every archive --older-than or --keep-last selects is gone but for the
// newest ones, and the archives left hold at most --max-bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace swmgmt {

struct PruneArchive {
    std::string name;
    uint32_t module;
    std::string process;
    // Seconds since the epoch, as the archive's own status gives them:
    // negative before 1970 (the oldest), not cut to 32 bits.
    int64_t taken;
    uint64_t size;
    bool settled;  // complete: not written to lately, its final name
};

struct PruneLimits {
    std::optional<int64_t> older_than;
    std::optional<uint32_t> keep_last;
    std::optional<uint64_t> max_bytes;
};

enum class PruneReason { kNone, kOlderThan, kKeepLast, kMaxBytes };
// Why an archive a limit selected stays.
enum class PruneHold { kNone, kNewest, kNotSettled };

struct PrunePlan {
    // Per archive of the listing, in its order: why it goes (kNone: it
    // stays), and why it stays although --older-than or --keep-last
    // selected it.
    std::vector<PruneReason> reason;
    std::vector<PruneHold> held;
    // The positions of the archives that go, oldest first.
    std::vector<size_t> removals;
    uint64_t bytes_before = 0, bytes_after = 0;
    bool goal_reached = true;
};

PrunePlan plan_prune(const std::vector<PruneArchive> &archives,
                     const PruneLimits &limits);

// The reason's and the hold's words ("older-than", "newest of its
// process", ...).
const char *reason_text(PruneReason r);
const char *hold_text(PruneHold h);

}  // namespace swmgmt
