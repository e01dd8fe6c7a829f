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
        std::sort(members.begin(), members.end(), [&](size_t a, size_t b) {
            return older(archives[b], archives[a]);
        });
        for (size_t k = 0; k < members.size(); ++k) rank[members[k]] = k;
        for (size_t i : members)
            if (archives[i].state == PruneState::kSettled) {
                newest[i] = true;
                break;
            }
    }
    // What keeps an archive whatever the limits.
    auto hold_of = [&](size_t i) {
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
        return newest[i] ? PruneKeep::kNewest : PruneKeep::kNone;
    };

    for (size_t i = 0; i < n; ++i) {
        plan.bytes_before += archives[i].size;
        PruneReason r = PruneReason::kNone;
        if (limits.older_than && archives[i].taken < *limits.older_than)
            r = PruneReason::kOlderThan;
        else if (limits.keep_last && rank[i] >= *limits.keep_last)
            r = PruneReason::kKeepLast;
        if (r == PruneReason::kNone) continue;
        const PruneKeep hold = hold_of(i);
        if (hold == PruneKeep::kNone) {
            plan.reason[i] = r;
            continue;
        }
        plan.selected[i] = true;
        if (hold != PruneKeep::kNewest) plan.goal_reached = false;
    }
    uint64_t left = plan.bytes_before;
    for (size_t i = 0; i < n; ++i)
        if (plan.reason[i] != PruneReason::kNone) left -= archives[i].size;

    std::vector<size_t> by_age(n);
    for (size_t i = 0; i < n; ++i) by_age[i] = i;
    std::sort(by_age.begin(), by_age.end(), [&](size_t a, size_t b) {
        return older(archives[a], archives[b]);
    });
    if (limits.max_bytes)
        for (size_t i : by_age) {
            if (left <= *limits.max_bytes) break;
            if (plan.reason[i] != PruneReason::kNone ||
                hold_of(i) != PruneKeep::kNone)
                continue;
            plan.reason[i] = PruneReason::kMaxBytes;
            left -= archives[i].size;
        }
    for (size_t i : by_age)
        if (plan.reason[i] != PruneReason::kNone) plan.removals.push_back(i);
    for (size_t i = 0; i < n; ++i)
        if (plan.reason[i] == PruneReason::kNone) {
            const PruneKeep hold = hold_of(i);
            plan.kept[i] =
                hold != PruneKeep::kNone ? hold : PruneKeep::kWithinLimits;
        }
    plan.bytes_after = left;
    if (limits.max_bytes && left > *limits.max_bytes) plan.goal_reached = false;
    return plan;
}

const char *reason_text(PruneReason r) {
    switch (r) {
        case PruneReason::kOlderThan:
            return "older-than";
        case PruneReason::kKeepLast:
            return "keep-last";
        case PruneReason::kMaxBytes:
            return "max-bytes";
        case PruneReason::kNone:
            break;
    }
    return "";
}

std::string keep_text(PruneKeep k, const PruneArchive &a) {
    switch (k) {
        case PruneKeep::kNewest:
            return "newest of its process";
        case PruneKeep::kTemporaryName:
            return "not under its final name";
        case PruneKeep::kChanged:
            return "changed in the last 2 s";
        case PruneKeep::kFuture:
            return "dated in the future (" + utc_text_of_file_time(a.dated) +
                   ")";
        case PruneKeep::kWithinLimits:
            return "within the limits";
        case PruneKeep::kNone:
            break;
    }
    return "";
}

}  // namespace swmgmt
