// Supervisor state, redundancy and switchover queries through the
// simulated system manager.

#include <cerrno>
#include <cstring>

#include "support/sim_fixture.h"
#include "sysmgrcmi.h"

namespace {

// Runs the supervisor state, redundancy mode and switchover calls against default or prepared
// answers, then reads back what the simulator recorded. The state and redundancy calls both send
// kSupState, so one prepared answer serves either. The second argument of answer_with and
// answer_failure selects the exchange it applies to: 0 for the local one, 1 for the peer's. An
// answer must be in place before the call under test.
constexpr uint32_t kSupState = 0x9C3;
constexpr uint32_t kSwitchover = 0x568;

// Packs six 32-bit words, big-endian, 24 bytes in all. Word 1 decides whether a peer is asked (1
// no, 2 yes), word 2 is fixed at 3 and comes back as out1, word 4 is the state and word 5 the
// peer's node.
std::vector<uint8_t> sup_response(uint32_t status, uint32_t dual,
                                  uint32_t state, uint32_t peer_node) {
    std::vector<uint8_t> r;
    for (uint32_t w : {status, dual, 3u, 0u, state, peer_node}) put_be32(r, w);
    return r;
}

// Holds the fields the local and peer queries share; callers pass what differs. It must return
// void for ASSERT_NE to compile, and a null call ends only this helper, not the test that called
// it.
void expect_query_call(const sim_call *c, int remote, uint32_t handle,
                       uint32_t timeout) {
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->remote, remote);
    EXPECT_EQ(c->msg_code, kSupState);
    EXPECT_EQ(c->msg_kind, 1u);
    EXPECT_EQ(c->request_present, 0);
    EXPECT_EQ(c->length, 0u);
    EXPECT_EQ(c->arg6, 0u);
    EXPECT_EQ(c->arg7, 0u);
    EXPECT_EQ(c->arg8, 3u);
    EXPECT_EQ(c->handle, handle);
    EXPECT_EQ(c->timeout, timeout);
}

using SupervisorStateTest = SimTest;

TEST_F(SupervisorStateTest, ReturnsWordFourOnSuccess) {
    // Starts at a value no answer here contains, so an output that was never written shows up.
    uint32_t state = 99;
    EXPECT_EQ(sysmgrcmi_supstate_get(0x55, &state), 0u);
    EXPECT_EQ(state, 5u);
    ASSERT_EQ(sim_call_count(), 1u);
    expect_query_call(sim_call_at(0), 0, 0x55, 60);
}

TEST_F(SupervisorStateTest, NonZeroStatusIsReturnedAndStateIsZero) {
    // The reply carries state 42, so reading 0 shows that a refused query clears the output
    // instead of passing the reply's state on.
    answer_with(kSupState, 0, sup_response(7, 1, 42, 0));
    uint32_t state = 99;
    EXPECT_EQ(sysmgrcmi_supstate_get(1, &state), 7u);
    EXPECT_EQ(state, 0u);
}

TEST_F(SupervisorStateTest, FailedExchangeGivesErrnoCodeOrResult) {
    uint32_t state = 99;
    // A negative result is replaced by 0x801E0000 combined with errno, while the positive result
    // further down comes back as it is. The output is zeroed either way.
    answer_failure(kSupState, 0, -1, ETIMEDOUT);
    EXPECT_EQ(sysmgrcmi_supstate_get(1, &state), 0x801E0000u | ETIMEDOUT);
    EXPECT_EQ(state, 0u);
    state = 99;
    answer_failure(kSupState, 0, 0x401E0123);
    EXPECT_EQ(sysmgrcmi_supstate_get(1, &state), 0x401E0123u);
    EXPECT_EQ(state, 0u);
}

TEST_F(SupervisorStateTest, ErrnoCodeKeepsTwelveBits) {
    uint32_t state = 0;
    // 0x1234 cut to its low twelve bits is 0x234, which gives 0x801E0234. The result of -5 also
    // shows that negative values other than -1 take the errno path.
    answer_failure(kSupState, 0, -5, 0x1234);
    EXPECT_EQ(sysmgrcmi_supstate_get(1, &state), 0x801E0234u);
}

class RedundancyTest : public SimTest {
protected:
    // Two different markers, so a test can tell outputs left alone from outputs written or
    // swapped.
    uint32_t out1 = 0xAAAA, out2 = 0xBBBB;
};

TEST_F(RedundancyTest, SingleSupervisorMakesNoPeerExchange) {
    // A peer node is present in word 5, so it is the 1 in word 1 that stops the second exchange.
    answer_with(kSupState, 0, sup_response(0, 1, 5, 0x2));
    EXPECT_EQ(sysmgrcmi_redundancy_mode_get(9, &out1, &out2), 0u);
    ASSERT_EQ(sim_call_count(), 1u);
    expect_query_call(sim_call_at(0), 0, 9, 5);
    const sim_redundancy_call *r = sim_redundancy_last();
    EXPECT_EQ(r->dual_sup_value, 1u);
    EXPECT_EQ(r->calls, 1u);
    EXPECT_EQ(r->peer_present, 0);
    EXPECT_EQ(r->out1, &out1);
    EXPECT_EQ(r->out2, &out2);
    EXPECT_EQ(out1, 3u);
    EXPECT_EQ(out2, 0u);
}

TEST_F(RedundancyTest, DualSupervisorAsksThePeerNodeFromWordFive) {
    // Same word order as sup_response: 2 in word 1 calls for the peer, and 0x1234 in word 5 must
    // turn up as the node of the second call.
    sim_supervisor local{0, 2, 3, 0, 5, 0x1234};
    sim_set_local_supervisor(&local);
    EXPECT_EQ(sysmgrcmi_redundancy_mode_get(9, &out1, &out2), 0u);
    ASSERT_EQ(sim_call_count(), 2u);
    expect_query_call(sim_call_at(0), 0, 9, 5);
    expect_query_call(sim_call_at(1), 1, 9, 5);
    EXPECT_EQ(sim_call_at(1)->node, 0x1234u);
    const sim_redundancy_call *r = sim_redundancy_last();
    EXPECT_EQ(r->dual_sup_value, 2u);
    EXPECT_EQ(r->peer_present, 1);
    EXPECT_EQ(out1, 3u);
    EXPECT_EQ(out2, 6u);  // the peer's state
}

TEST_F(RedundancyTest, FailedPeerExchangeIsNotAnError) {
    // Covers a negative result, a small positive one and a full result code. Clearing the recorded
    // calls first keeps the expected count at two for each round.
    for (int32_t result : {-1, 1, 0x401E0014}) {
        sim_calls_clear();
        answer_failure(kSupState, 1, result, ECONNREFUSED);
        EXPECT_EQ(sysmgrcmi_redundancy_mode_get(1, &out1, &out2), 0u);
        EXPECT_EQ(sim_call_count(), 2u);
        EXPECT_EQ(sim_redundancy_last()->peer_present, 0);
    }
}

TEST_F(RedundancyTest, PeerResponseIsHandedOnUnchecked) {
    // Only a failed exchange makes the peer count as absent. A reply with a bad status in word 0
    // is still passed along, and its state 77 ends up in out2.
    answer_with(kSupState, 1, sup_response(0x401E0099, 2, 77, 0));
    EXPECT_EQ(sysmgrcmi_redundancy_mode_get(1, &out1, &out2), 0u);
    const sim_redundancy_call *r = sim_redundancy_last();
    ASSERT_EQ(r->peer_present, 1);
    EXPECT_EQ(r->peer_words[0], 0x401E0099u);
    EXPECT_EQ(out2, 77u);
}

TEST_F(RedundancyTest, LocalStatusNotZeroFailsBeforeEitherCommonFunction) {
    // The caller gets a fixed error here, not the status 3 itself, and the outputs keep their
    // markers. sysmgrcmi_supstate_get differs on both points: it returns the status and zeroes its
    // output.
    answer_with(kSupState, 0, sup_response(3, 2, 5, 0x2));
    EXPECT_EQ(sysmgrcmi_redundancy_mode_get(1, &out1, &out2),
              SYSMGRCMI_ERR_SYSMGR_FAILED);
    EXPECT_EQ(sim_call_count(), 1u);
    EXPECT_EQ(sim_redundancy_last()->dual_sup_calls, 0u);
    EXPECT_EQ(sim_redundancy_last()->calls, 0u);
    EXPECT_EQ(out1, 0xAAAAu);
    EXPECT_EQ(out2, 0xBBBBu);
}

TEST_F(RedundancyTest, FailedLocalExchangeGivesErrnoCodeOrResult) {
    answer_failure(kSupState, 0, -1, EHOSTDOWN);
    EXPECT_EQ(sysmgrcmi_redundancy_mode_get(1, &out1, &out2),
              0x801E0000u | EHOSTDOWN);
    answer_failure(kSupState, 0, 0x401E0005);
    EXPECT_EQ(sysmgrcmi_redundancy_mode_get(1, &out1, &out2), 0x401E0005u);
    EXPECT_EQ(sim_redundancy_last()->calls, 0u);
    EXPECT_EQ(out1, 0xAAAAu);
    EXPECT_EQ(out2, 0xBBBBu);
}

using SwitchoverTest = SimTest;

TEST_F(SwitchoverTest, SendsBothValuesInNetworkOrder) {
    // Every byte of the two values is different, so a swap of the values or of their byte order
    // changes the compared request.
    EXPECT_EQ(sysmgrcmi_set_swover_cfg(0x77, 0x11223344, 0x55667788), 0u);
    ASSERT_EQ(sim_call_count(), 1u);
    const sim_call *c = sim_call_at(0);
    EXPECT_EQ(c->remote, 0);
    EXPECT_EQ(c->msg_code, kSwitchover);
    EXPECT_EQ(c->msg_kind, 3u);
    EXPECT_EQ(c->request_present, 1);
    EXPECT_EQ(c->length, 8u);
    const uint8_t expected[8] = {0x11, 0x22, 0x33, 0x44,
                                 0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(memcmp(c->request, expected, 8), 0);
    EXPECT_EQ(c->arg6, 0u);
    EXPECT_EQ(c->arg7, 0u);
    EXPECT_EQ(c->arg8, 3u);
    EXPECT_EQ(c->handle, 0x77u);
    EXPECT_EQ(c->timeout, 5u);
}

TEST_F(SwitchoverTest, ReturnsTheStatusWord) {
    sim_set_switchover_status(0x401E0042);
    EXPECT_EQ(sysmgrcmi_set_swover_cfg(1, 0, 0), 0x401E0042u);
}

TEST_F(SwitchoverTest, ReturnsAnyExchangeResultUnchanged) {
    // errno is set to EIO but plays no part: -1 comes back as 0xFFFFFFFF, unlike in the two
    // queries, which turn negative results into an errno code.
    answer_failure(kSwitchover, 0, -1, EIO);
    EXPECT_EQ(sysmgrcmi_set_swover_cfg(1, 0, 0), 0xFFFFFFFFu);
    answer_failure(kSwitchover, 0, -22, EIO);
    EXPECT_EQ(sysmgrcmi_set_swover_cfg(1, 0, 0), static_cast<uint32_t>(-22));
    answer_failure(kSwitchover, 0, 0x401E0007);
    EXPECT_EQ(sysmgrcmi_set_swover_cfg(1, 0, 0), 0x401E0007u);
}

using ResponseOwnershipTest = SimTest;

TEST_F(ResponseOwnershipTest, ResponsesFreedWhenAllocationsFailToo) {
    // Every path of the three queries, with the fixture's live-block check:
    // success, status failures, peer present and absent.
    uint32_t state, a, b;
    EXPECT_EQ(sysmgrcmi_supstate_get(1, &state), 0u);
    EXPECT_EQ(sysmgrcmi_redundancy_mode_get(1, &a, &b), 0u);
    EXPECT_EQ(sysmgrcmi_set_swover_cfg(1, 2, 3), 0u);
    answer_with(kSupState, 0, sup_response(9, 2, 0, 2));
    EXPECT_EQ(sysmgrcmi_supstate_get(1, &state), 9u);
    EXPECT_EQ(sysmgrcmi_redundancy_mode_get(1, &a, &b),
              SYSMGRCMI_ERR_SYSMGR_FAILED);
    // Drops the status 9 answer, so the local query succeeds again and the call goes on to ask the
    // peer.
    sim_answer_clear();
    // The platform cannot allocate the peer's response.
    testing_support::faults::fail_allocation(2);
    EXPECT_EQ(sysmgrcmi_redundancy_mode_get(1, &a, &b), 0u);
    // Confirms that the planned allocation failure really took place, which ties the absent peer
    // below to it.
    EXPECT_TRUE(testing_support::faults::delivered(
        testing_support::faults::Op::allocation));
    EXPECT_EQ(sim_redundancy_last()->peer_present, 0);
    EXPECT_EQ(testing_support::live_blocks(), blocks_before_);
}

}  // namespace
