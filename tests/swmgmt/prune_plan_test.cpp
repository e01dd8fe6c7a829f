// cores prune's rules by crash signature and by bytes per process
// (tools/swmgmt/prune_plan.h), over listings made here.

#include "prune_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using swmgmt::PruneArchive;
using swmgmt::PruneKeep;
using swmgmt::PruneLimits;
using swmgmt::PruneReason;
using swmgmt::PruneState;

PruneArchive arc(const std::string &name, const std::string &process,
                 int64_t taken, const std::string &sig, uint64_t size = 100) {
    return {name, 1, process, taken, size, PruneState::kSettled, 0, sig};
}

// Words per archive: the reason it goes, else why it stays.
std::vector<std::string> outcome(const std::vector<PruneArchive> &a,
                                 const PruneLimits &l) {
    const swmgmt::PrunePlan p = swmgmt::plan_prune(a, l);
    std::vector<std::string> out;
    for (size_t i = 0; i < a.size(); ++i)
        out.push_back(p.reason[i] != PruneReason::kNone
                          ? swmgmt::reason_text(p.reason[i])
                          : swmgmt::keep_text(p.kept[i], a[i]));
    return out;
}

// Six archives of fault A (one a tie in time), one of fault B, one
// without a core, all of one process: K = 2 keeps A's first and last two.
TEST(PrunePlanSignature, KeepsFirstAndLastKOfEachSignature) {
    const std::vector<PruneArchive> a = {
        arc("a1", "p", 10, "A"), arc("a2", "p", 20, "A"),
        arc("a3", "p", 30, "A"), arc("a4", "p", 30, "A"),
        arc("b1", "p", 15, "B"), arc("n1", "p", 5, ""),
        arc("a5", "p", 40, "A"), arc("a6", "p", 50, "A"),
    };
    PruneLimits l;
    l.keep_per_signature = 2;
    EXPECT_EQ(outcome(a, l),
              (std::vector<std::string>{
                  "first or last of its signature", "keep-per-signature",
                  "keep-per-signature", "keep-per-signature",
                  "only archive of its signature",
                  "no signature: within the other limits",
                  "first or last of its signature", "newest of its process"}));
    EXPECT_TRUE(swmgmt::plan_prune(a, l).goal_reached);
}

// The only archive of a signature goes by another rule only when named;
// archives without a signature go by the other rules as before.
TEST(PrunePlanSignature, OnlyArchiveGoesOnlyWhenAllowed) {
    const std::vector<PruneArchive> a = {
        arc("b1", "p", 10, "B"), arc("n1", "p", 11, ""),
        arc("a1", "p", 12, "A"), arc("a2", "p", 13, "A"),
        arc("a3", "p", 99, "A")};
    PruneLimits l;
    l.keep_per_signature = 1;
    l.older_than = 50;
    EXPECT_EQ(outcome(a, l), (std::vector<std::string>{
                                 "only archive of its signature", "older-than",
                                 "first or last of its signature", "older-than",
                                 "newest of its process"}));
    l.allowed_signatures = {"B"};
    EXPECT_EQ(outcome(a, l)[0], "older-than");
}

// Per process, the oldest go until at most B bytes are left; the newest
// stays even past B, and then the goal is not reached.
TEST(PrunePlanBytesPerProcess, OldestGoUntilWithinBytes) {
    const std::vector<PruneArchive> a = {
        arc("p1", "p", 1, "", 300), arc("p2", "p", 2, "", 300),
        arc("p3", "p", 3, "", 300), arc("q1", "q", 1, "", 500),
        arc("q2", "q", 2, "", 900)};
    PruneLimits l;
    l.max_bytes_per_process = 600;
    const swmgmt::PrunePlan p = swmgmt::plan_prune(a, l);
    EXPECT_EQ(outcome(a, l),
              (std::vector<std::string>{
                  "max-bytes-per-process", "within the limits",
                  "newest of its process", "max-bytes-per-process",
                  "newest of its process"}));
    EXPECT_FALSE(p.goal_reached);
    EXPECT_EQ(p.bytes_after, 1500u);
    l.max_bytes_per_process = 900;
    EXPECT_TRUE(swmgmt::plan_prune(a, l).goal_reached);
}

// Without the new limits the signature changes nothing.
TEST(PrunePlanSignature, IgnoredWithoutTheOption) {
    const std::vector<PruneArchive> a = {arc("a1", "p", 1, "A"),
                                         arc("a2", "p", 2, "A")};
    PruneLimits l;
    l.keep_last = 1;
    EXPECT_EQ(outcome(a, l),
              (std::vector<std::string>{"keep-last", "newest of its process"}));
}

}  // namespace
