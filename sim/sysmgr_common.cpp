// System-manager common functions of the simulated switch.

#include "sysmgrcmi/platform/sysmgr_common.h"
#include "switch_state.h"
#include "sysmgrcmi/platform/byte_order.h"

using sysmgrcmi::load_be32;

extern "C" uint16_t sysmgrcmn_is_dual_sup(uint32_t value) {
    auto &r = sysmgrsim::state().redundancy;
    ++r.dual_sup_calls;
    r.dual_sup_value = value;
    // 0 and 1 answer 0; 2 and above answer 1.
    return value >= 2 ? 1 : 0;
}

extern "C" uint32_t sysmgrcmn_redundancy_status_get(const void *local_resp,
                                                    const void *peer_resp,
                                                    uint32_t *out1,
                                                    uint32_t *out2) {
    auto &r = sysmgrsim::state().redundancy;
    ++r.calls;
    // A null peer is accepted: its words are recorded as 0 and *out2 becomes 0. This flag tells it
    // from a peer whose words really are 0.
    r.peer_present = peer_resp != nullptr;
    r.out1 = out1;
    r.out2 = out2;
    // Reads 24 bytes, six big-endian words, from each response given. Word 2 of the local one and
    // word 4 of the peer's become the answers.
    for (size_t i = 0; i < 6; ++i) {
        r.local_words[i] = load_be32(local_resp, 4 * i);
        r.peer_words[i] =
            peer_resp != nullptr ? load_be32(peer_resp, 4 * i) : 0;
    }
    *out1 = r.local_words[2];
    *out2 = peer_resp != nullptr ? r.peer_words[4] : 0;
    return 0;
}

extern "C" uint32_t sysmgrcmn_vdc_id_get(void) {
    return sysmgrsim::state().vdc_id;
}

extern "C" void sim_set_vdc_id(uint32_t vdc_id) {
    sysmgrsim::state().vdc_id = vdc_id;
}
