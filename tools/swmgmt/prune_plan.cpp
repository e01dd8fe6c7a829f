/*
 * Works out which archives to remove under a set of limits and puts the outcome into words;
 * nothing here deletes a file. plan_prune first ranks the archives within their process and
 * signature to find those that must stay, then applies the age, count and signature limits, and
 * last the two size limits, which see only what is left. The plan's reason, kept and selected run
 * parallel to the input, so one index means the same archive throughout. The text functions turn a
 * plan's enum values into wording for output.
 */
#include "prune_plan.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "common/utc_time.h"

namespace swmgmt {

// The front ends' shared code (tools/common) by its plain names.
using namespace front_end;

namespace {

using ProcessKey = std::tuple<uint32_t, std::string>;

// a is older than b: by time taken, then by name.
bool older(const PruneArchive &a, const PruneArchive &b) {
    // Comparing the name second gives archives taken at the same time a fixed order that does not
    // depend on the input order.
    return std::tie(a.taken, a.name) < std::tie(b.taken, b.name);
}

}  // namespace

PrunePlan plan_prune(const std::vector<PruneArchive> &archives,
                     const PruneLimits &limits) {
    const size_t n = archives.size();
    PrunePlan plan;
    plan.reason.assign(n, PruneReason::kNone);
    plan.kept.assign(n, PruneKeep::kNone);
    plan.selected.assign(n, false);

    // Every archive of each process, newest first.
    std::map<ProcessKey, std::vector<size_t>> processes;
    for (size_t i = 0; i < n; ++i)
        processes[{archives[i].module, archives[i].process}].push_back(i);
    std::vector<bool> newest(n, false);
    std::vector<size_t> rank(n, 0);  // 0 for the newest of its process
    for (auto &[key, members] : processes) {
        // The arguments to older are swapped, which makes the sort run newest first.
        std::sort(members.begin(), members.end(), [&](size_t a, size_t b) {
            return older(archives[b], archives[a]);
        });
        // Rank counts archives in every state, so an unsettled one uses up a place. With keep_last
        // 2 and a changed archive on top, that one and the next have ranks 0 and 1, and the limit
        // picks from rank 2 on.
        for (size_t k = 0; k < members.size(); ++k) rank[members[k]] = k;
        // Only a settled archive can be the newest. If the latest is still changing, the mark goes
        // to the next settled one, so a process does not lose its last settled archive.
        for (size_t i : members)
            if (archives[i].state == PruneState::kSettled) {
                newest[i] = true;
                break;
            }
    }
    // The first and last K of each signature, and a signature's only
    // archive unless allowed, stay.
    std::vector<PruneKeep> by_signature(n, PruneKeep::kNone);
    // This tests whether the limit is set, not its value, so a limit of 0 still takes effect.
    if (limits.keep_per_signature) {
        std::map<std::string, std::vector<size_t>> signatures;
        for (size_t i = 0; i < n; ++i)
            if (!archives[i].signature.empty())
                signatures[archives[i].signature].push_back(i);
        const auto &allowed = limits.allowed_signatures;
        for (auto &[sig, members] : signatures) {
            std::stable_sort(members.begin(), members.end(),
                             [&](size_t a, size_t b) {
                                 return archives[a].taken < archives[b].taken;
                             });
            if (members.size() == 1) {
                // An allowed signature gets no hold here, so its only archive can be removed
                // unless something else keeps it.
                if (std::find(allowed.begin(), allowed.end(), sig) ==
                    allowed.end())
                    by_signature[members[0]] = PruneKeep::kOnlySignature;
                continue;
            }
            const size_t k = *limits.keep_per_signature;
            // Keeps one archive at the old end and K at the new end. With 5 members and K = 2,
            // indexes 0, 3 and 4 stay while 1 and 2 can go; with K = 0 only index 0 stays.
            for (size_t m = 0; m < members.size(); ++m)
                if (m == 0 || members.size() - m <= k)
                    by_signature[members[m]] = PruneKeep::kSignatureEnd;
        }
    }
    // What keeps an archive whatever the limits.
    auto hold_of = [&](size_t i) {
        // State comes before the other holds because the main loop below treats a state hold as a
        // missed goal, but not a newest or signature hold.
        switch (archives[i].state) {
            case PruneState::kTemporaryName:
                return PruneKeep::kTemporaryName;
            case PruneState::kChanged:
                return PruneKeep::kChanged;
            case PruneState::kFuture:
                return PruneKeep::kFuture;
            case PruneState::kSettled:
                break;
        }
        return newest[i] ? PruneKeep::kNewest : by_signature[i];
    };

    for (size_t i = 0; i < n; ++i) {
        plan.bytes_before += archives[i].size;
        PruneReason r = PruneReason::kNone;
        // The first limit that matches gives the reason. The comparison is strict, so an archive
        // taken exactly at the cutoff is not older.
        if (limits.older_than && archives[i].taken < *limits.older_than)
            r = PruneReason::kOlderThan;
        else if (limits.keep_last && rank[i] >= *limits.keep_last)
            r = PruneReason::kKeepLast;
        else if (limits.keep_per_signature && !archives[i].signature.empty())
            r = PruneReason::kKeepPerSignature;
        if (r == PruneReason::kNone) continue;
        const PruneKeep hold = hold_of(i);
        if (hold == PruneKeep::kNone) {
            plan.reason[i] = r;
            continue;
        }
        // Marks an archive that a limit picked but a hold kept. The size passes further down skip
        // held archives without setting this.
        plan.selected[i] = true;
        // The newest and a signature's kept ends are part of the goal.
        if (hold != PruneKeep::kNewest && hold != PruneKeep::kSignatureEnd &&
            hold != PruneKeep::kOnlySignature)
            plan.goal_reached = false;
    }
    // Each removed size was added to bytes_before, and an archive gets a reason only once, so
    // these subtractions cannot go below zero.
    uint64_t left = plan.bytes_before;
    for (size_t i = 0; i < n; ++i)
        if (plan.reason[i] != PruneReason::kNone) left -= archives[i].size;

    std::vector<size_t> by_age(n);
    for (size_t i = 0; i < n; ++i) by_age[i] = i;
    std::sort(by_age.begin(), by_age.end(), [&](size_t a, size_t b) {
        return older(archives[a], archives[b]);
    });
    if (limits.max_bytes_per_process) {
        std::map<ProcessKey, uint64_t> held;
        for (size_t i = 0; i < n; ++i)
            if (plan.reason[i] == PruneReason::kNone)
                held[{archives[i].module, archives[i].process}] +=
                    archives[i].size;
        // Goes oldest first over all processes mixed together, so a process already within its
        // limit is skipped rather than ending the loop. With a limit of 100 and sizes 60, 50 and
        // 40 from the oldest, removing the 60 leaves 90 and the rest stay.
        for (size_t i : by_age) {
            uint64_t &p = held[{archives[i].module, archives[i].process}];
            if (p <= *limits.max_bytes_per_process ||
                plan.reason[i] != PruneReason::kNone ||
                hold_of(i) != PruneKeep::kNone)
                continue;
            plan.reason[i] = PruneReason::kMaxBytesPerProcess;
            p -= archives[i].size;
            left -= archives[i].size;
        }
        // A process can still be over its limit when held archives alone exceed it.
        for (const auto &[key, bytes] : held)
            if (bytes > *limits.max_bytes_per_process)
                plan.goal_reached = false;
    }
    if (limits.max_bytes)
        for (size_t i : by_age) {
            // Stops as soon as the total fits. The total already reflects the per-process
            // removals, so both size limits together take no more than needed here.
            if (left <= *limits.max_bytes) break;
            if (plan.reason[i] != PruneReason::kNone ||
                hold_of(i) != PruneKeep::kNone)
                continue;
            plan.reason[i] = PruneReason::kMaxBytes;
            left -= archives[i].size;
        }
    // Removals are input indexes, oldest first.
    for (size_t i : by_age)
        if (plan.reason[i] != PruneReason::kNone) plan.removals.push_back(i);
    for (size_t i = 0; i < n; ++i)
        if (plan.reason[i] == PruneReason::kNone) {
            const PruneKeep hold = hold_of(i);
            // A hold outranks the plain explanations, and a removed archive keeps kNone here.
            plan.kept[i] =
                hold != PruneKeep::kNone ? hold
                : limits.keep_per_signature && archives[i].signature.empty()
                    ? PruneKeep::kNoSignature
                    : PruneKeep::kWithinLimits;
        }
    plan.bytes_after = left;
    if (limits.max_bytes && left > *limits.max_bytes) plan.goal_reached = false;
    return plan;
}

const char *reason_text(PruneReason r) {
    // With no default case, compilers can warn when a new enumerator lacks a text. kNone gives an
    // empty string, not null.
    switch (r) {
        case PruneReason::kOlderThan:
            return "older-than";
        case PruneReason::kKeepLast:
            return "keep-last";
        case PruneReason::kMaxBytes:
            return "max-bytes";
        case PruneReason::kKeepPerSignature:
            return "keep-per-signature";
        case PruneReason::kMaxBytesPerProcess:
            return "max-bytes-per-process";
        case PruneReason::kNone:
            break;
    }
    return "";
}

std::string keep_words(PruneKeep k) {
    switch (k) {
        case PruneKeep::kNewest:
            return "newest of its process";
        case PruneKeep::kTemporaryName:
            return "not under its final name";
        case PruneKeep::kChanged:
            return "changed in the last 2 s";
        case PruneKeep::kFuture:
            return "dated in the future";
        case PruneKeep::kWithinLimits:
            return "within the limits";
        case PruneKeep::kSignatureEnd:
            return "first or last of its signature";
        case PruneKeep::kOnlySignature:
            return "only archive of its signature";
        case PruneKeep::kNoSignature:
            return "no signature";
        case PruneKeep::kNone:
            break;
    }
    return "";
}

std::string keep_text(PruneKeep k, const PruneArchive &a) {
    // The future case shows the dated field, not taken, which the ordering and age limit use.
    if (k == PruneKeep::kFuture)
        return keep_words(k) + " (" + utc_text_of_file_time(a.dated) + ")";
    if (k == PruneKeep::kNoSignature)
        return keep_words(k) + ": within the other limits";
    return keep_words(k);
}

}  // namespace swmgmt
