// The kept listing's counted B+ tree against a sorted vector: every
// insertion at the place a search found, removal, record at a rank, search
// and walk in order, at sizes whose trees are four levels deep; an
// allocation that fails leaves the tree as it was; nothing stays allocated.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/counted_tree.h"
#include "support/alloc_tracker.h"
#include "support/fault_injection.h"

namespace {

namespace faults = testing_support::faults;
using sysmgrcmi::core::CountedTree;

struct Record {
    uint32_t value;
    uint32_t tag;  // changed by change_each
};

using Tree = CountedTree<Record>;

size_t place_of(const Tree &tree, uint32_t value) {
    return tree.partition_point(
        [value](const Record &r) { return r.value < value; });
}

// The tree holds exactly the model's values, in order, whichever way it is
// read.
void expect_same(const Tree &tree, const std::vector<uint32_t> &model,
                 std::mt19937 &random) {
    ASSERT_EQ(tree.size(), model.size());
    std::vector<uint32_t> walked;
    tree.each_from(0, [&](size_t rank, const Record &r) {
        EXPECT_EQ(rank, walked.size());
        walked.push_back(r.value);
        return true;
    });
    ASSERT_EQ(walked, model);
    for (int k = 0; k < 200 && !model.empty(); ++k) {
        const size_t rank = random() % model.size();
        EXPECT_EQ(tree.at(rank).value, model[rank]) << rank;
        // A walk from a rank, stopped after a few records.
        size_t seen = 0;
        tree.each_from(rank, [&](size_t at, const Record &r) {
            EXPECT_EQ(r.value, model[at]);
            return ++seen < 3;
        });
        EXPECT_EQ(seen, std::min<size_t>(3, model.size() - rank));
        const auto value = static_cast<uint32_t>(random());
        EXPECT_EQ(place_of(tree, value),
                  static_cast<size_t>(
                      std::lower_bound(model.begin(), model.end(), value) -
                      model.begin()));
    }
}

TEST(CountedTreeTest, OperationsAnswerAsASortedVector) {
    const size_t blocks = testing_support::live_blocks();
    std::mt19937 random(7);
    Tree tree{};
    std::vector<uint32_t> model;
    // Built from a sorted array (full nodes, four levels), and in order
    // after its end; then every kind of change at random places, runs of
    // removals that leave the tree sparse, and runs of insertions into one
    // place.
    std::vector<Record> sorted;
    for (uint32_t i = 0; i < 70'000; ++i) {
        sorted.push_back({i * 64, 0});
        model.push_back(i * 64);
    }
    ASSERT_TRUE(tree.build(sorted.data(), sorted.size()));
    expect_same(tree, model, random);
    for (uint32_t i = 70'000; i < 75'000; ++i) {
        ASSERT_TRUE(tree.insert(i, {i * 64, 0}));
        model.push_back(i * 64);
    }
    expect_same(tree, model, random);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        for (int op = 0; op < 3000; ++op) {
            const bool remove = round % 3 == 1 ? op % 8 != 0 : op % 3 == 0;
            if (remove && !model.empty()) {
                const size_t at = random() % model.size();
                tree.erase(at);
                model.erase(model.begin() + static_cast<ptrdiff_t>(at));
                continue;
            }
            const uint32_t value = round % 3 == 2
                                       ? 1'000'000 + static_cast<uint32_t>(op)
                                       : static_cast<uint32_t>(random());
            const size_t at = place_of(tree, value);
            ASSERT_TRUE(tree.insert(at, {value, 0}));
            model.insert(model.begin() + static_cast<ptrdiff_t>(at), value);
        }
        expect_same(tree, model, random);
    }
    // Changed in place, order kept: searches see the new values.
    tree.change_each([](Record &r) {
        r.value = r.value / 2;
        r.tag = 1;
    });
    for (uint32_t &v : model) v /= 2;
    expect_same(tree, model, random);
    while (!model.empty()) {
        const size_t at = random() % model.size();
        tree.erase(at);
        model.erase(model.begin() + static_cast<ptrdiff_t>(at));
    }
    EXPECT_EQ(tree.size(), 0u);
    EXPECT_EQ(testing_support::live_blocks(), blocks)
        << "an empty tree holds nothing";
    ASSERT_TRUE(tree.insert(0, {5, 0}));
    tree.release();
    EXPECT_EQ(testing_support::live_blocks(), blocks);
}

// Builds, and insertions that split a leaf, its parent and the root, with
// the n-th of the allocations they need failing: false, the tree as it was
// (empty after a build), no block kept; then the same whole.
TEST(CountedTreeTest, FailedAllocationLeavesTheTreeAsItWas) {
    std::mt19937 random(11);
    for (const size_t records :
         {size_t{0}, size_t{64}, size_t{64 * 32}, size_t{64 * 32 * 32}}) {
        SCOPED_TRACE(records);
        Tree tree{};
        std::vector<uint32_t> model;
        std::vector<Record> sorted;
        for (uint32_t i = 0; i < records; ++i) {
            sorted.push_back({i * 2, 0});
            model.push_back(i * 2);
        }
        // A build whose n-th allocation fails holds nothing and keeps no
        // block.
        const size_t before_build = testing_support::live_blocks();
        for (size_t nth = 1;; ++nth) {
            faults::fail_allocation(nth);
            const bool built = tree.build(sorted.data(), sorted.size());
            const bool delivered = faults::delivered(faults::Op::allocation);
            faults::disarm(faults::Op::allocation);
            if (!delivered) {
                ASSERT_TRUE(built);
                break;
            }
            ASSERT_FALSE(built) << nth;
            EXPECT_EQ(tree.size(), 0u);
            EXPECT_EQ(testing_support::live_blocks(), before_build) << nth;
        }
        expect_same(tree, model, random);
        // Into the middle of the first (full) leaf.
        const uint32_t value = 1;
        const size_t at = place_of(tree, value);
        const size_t blocks = testing_support::live_blocks();
        size_t failed = 0;
        for (size_t nth = 1;; ++nth) {
            faults::fail_allocation(nth);
            const bool done = tree.insert(at, {value, 0});
            const bool delivered = faults::delivered(faults::Op::allocation);
            faults::disarm(faults::Op::allocation);
            if (!delivered) {
                ASSERT_TRUE(done);
                break;
            }
            ++failed;
            ASSERT_FALSE(done) << nth;
            EXPECT_EQ(testing_support::live_blocks(), blocks) << nth;
            expect_same(tree, model, random);
        }
        model.insert(model.begin() + static_cast<ptrdiff_t>(at), value);
        expect_same(tree, model, random);
        EXPECT_GE(failed, 1u) << "the insertion needed a node";
        tree.release();
    }
}

}  // namespace
