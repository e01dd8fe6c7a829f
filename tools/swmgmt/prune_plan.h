// Which archives cores prune removes: the rules alone, over a listing the
// command took (no file system here).
//
//   --older-than TIME  archives taken before TIME;
//   --keep-last N      all but the N newest archives of each process;
//   --max-bytes BYTES  then the oldest archives left, one by one, until the
//                      archives listed hold at most BYTES.
//
// Whatever the limits, an archive is kept when it is its process's newest
// settled archive, or not settled itself: under a temporary name, changed
// within the last 2 s, or dated in the future.  A process is a module and
// a process name; "newest" and "oldest" go by the time taken, then by name.
//
//   --keep-per-signature K  of each crash signature's archives, all but the
//                      first and the last K (by time taken, then the
//                      listing's order); those stay whatever the other
//                      limits, and so does the only archive of a signature
//                      unless --allow-signature names it.  Archives without
//                      a signature stay or go by the other limits alone.
//   --max-bytes-per-process B  the oldest archives of each process, one by
//                      one, until the process's archives hold at most B.
//
// The goal is reached when every archive --older-than or --keep-last
// selects is gone but for the newest ones, and the archives left hold at
// most --max-bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace swmgmt {

// What an archive's name and status say of it.
enum class PruneState : uint8_t {
    kSettled,        // complete: its final name, not changed lately
    kTemporaryName,  // not under its final name (….tar.gz.tmp, hidden)
    kChanged,        // contents or status changed within the last 2 s
    kFuture,         // dated more than 2 s ahead of the clock
};

struct PruneArchive {
    std::string name;
    uint32_t module;
    std::string process;
    // Seconds since the epoch, as the archive's own status gives them:
    // negative before 1970 (the oldest), not cut to 32 bits.
    int64_t taken;
    uint64_t size;
    PruneState state;
    int64_t dated = 0;  // kFuture: the time ahead of the clock
    // Its crash signature, "" for none (no core, or none found yet).
    std::string signature = {};
};

struct PruneLimits {
    std::optional<int64_t> older_than;
    std::optional<uint32_t> keep_last;
    std::optional<uint64_t> max_bytes;
    std::optional<uint32_t> keep_per_signature;
    std::vector<std::string> allowed_signatures;  // their only archive may go
    std::optional<uint64_t> max_bytes_per_process;
};

enum class PruneReason {
    kNone,
    kOlderThan,
    kKeepLast,
    kMaxBytes,
    kKeepPerSignature,
    kMaxBytesPerProcess,
};
// Why an archive stays.
enum class PruneKeep {
    kNone,  // it goes
    kNewest,
    kTemporaryName,
    kChanged,
    kFuture,
    kWithinLimits,   // no limit needs it gone
    kSignatureEnd,   // first or one of the last K of its signature
    kOnlySignature,  // the only archive of its signature
    kNoSignature,    // within the limits, no signature to keep it by
};

struct PrunePlan {
    // Per archive of the listing, in its order: why it goes (kNone: it
    // stays), why it stays (kNone: it goes), and whether --older-than or
    // --keep-last selected it though it stays.
    std::vector<PruneReason> reason;
    std::vector<PruneKeep> kept;
    std::vector<bool> selected;
    // The positions of the archives that go, oldest first.
    std::vector<size_t> removals;
    uint64_t bytes_before = 0, bytes_after = 0;
    bool goal_reached = true;
};

PrunePlan plan_prune(const std::vector<PruneArchive> &archives,
                     const PruneLimits &limits);

// The reason's words ("older-than", ...); why a kept archive stays
// ("newest of its process", "dated in the future (2031-01-01T00:00:00Z)",
// ...).
const char *reason_text(PruneReason r);
// The words of a keep reason ("" for kNone), as the shortfall lists them;
// keep_text adds what the row's own archive tells (the future date).
std::string keep_words(PruneKeep k);
std::string keep_text(PruneKeep k, const PruneArchive &a);

}  // namespace swmgmt
