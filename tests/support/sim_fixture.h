// Common fixture of the tests that talk to the simulated switch: fresh
// default state, an empty call log, no armed allocation failure, and a check
// that every block the test made the library or the platform allocate was
// freed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "alloc_tracker.h"
#include "fault_injection.h"
#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrsim.h"

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim_reset();
        sim_calls_clear();
        testing_support::faults::disarm_all();
        blocks_before_ = testing_support::live_blocks();
    }
    void TearDown() override {
        testing_support::faults::disarm_all();
        EXPECT_EQ(testing_support::live_blocks(), blocks_before_)
            << "a block allocated during the test was not freed";
    }

    // Replaces the answer of an exchange with a response of the given bytes.
    static void answer_with(uint32_t msg_code, int remote,
                            const std::vector<uint8_t> &response) {
        sim_answer a{0, 0, response.data(),
                     static_cast<uint32_t>(response.size())};
        sim_answer_set(msg_code, remote, &a);
    }
    static void answer_failure(uint32_t msg_code, int remote, int32_t result,
                               int err = 0) {
        sim_answer a{result, err, nullptr, 0};
        sim_answer_set(msg_code, remote, &a);
    }

    size_t blocks_before_ = 0;
};

// Appends a big-endian word, for building responses.
inline void put_be32(std::vector<uint8_t> &out, uint32_t v) {
    out.resize(out.size() + 4);
    sysmgrcmi::store_be32(out.data(), out.size() - 4, v);
}

// A strings table of the given strings, as the platform lays it out.
inline std::vector<uint8_t> strings_table(
    const std::vector<std::string> &strings) {
    std::vector<const char *> ptrs;
    for (const auto &s : strings) ptrs.push_back(s.c_str());
    uint32_t size =
        sysmgr_strings_size(ptrs.data(), static_cast<uint32_t>(ptrs.size()));
    std::vector<uint8_t> table(size);
    EXPECT_EQ(sysmgr_strings_build(table.data(), size, ptrs.data(),
                                   static_cast<uint32_t>(ptrs.size())),
              0u);
    return table;
}
