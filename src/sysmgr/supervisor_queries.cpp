// Supervisor state, redundancy outputs and the switchover configuration
// request, each one exchange with the system manager (two for the
// redundancy outputs on a switch with two supervisors).

#include <cerrno>

#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/messaging.h"
#include "sysmgrcmi/platform/sysmgr_common.h"
#include "sysmgrcmi/platform/wire.h"
#include "toolbox/ownership.h"

namespace sysmgrcmi::sysmgr {
namespace {

// A failed exchange as the two queries report it: errno for a negative
// result, a positive result unchanged.
uint32_t exchange_failure_code(int32_t result) {
    // A result of -1 with errno ENOMEM becomes SYSMGRCMI_ERRNO_CODE(ENOMEM), while a result of 7
    // stays 7. Since errno is read here, callers come straight from the failed exchange, before
    // another call can replace it.
    return result < 0 ? SYSMGRCMI_ERRNO_CODE(errno)
                      : static_cast<uint32_t>(result);
}

// The local supervisor state query, its response into response; the
// exchange's result.
int32_t ask_supervisor_state(uint32_t handle, uint32_t timeout,
                             MallocPtr<> &response) {
    uint32_t length = 0;
    void *answer = nullptr;
    const int32_t result = cmi_req_resp(
        SYSMGR_MSG_SUPERVISOR_STATE, SYSMGR_KIND_QUERY, nullptr, &answer,
        &length, SYSMGR_ARG6, SYSMGR_ARG7, SYSMGR_ARG8, handle, timeout);
    if (result == 0) response.reset(answer);
    return result;
}

}  // namespace
}  // namespace sysmgrcmi::sysmgr

using namespace sysmgrcmi;
using namespace sysmgrcmi::sysmgr;

extern "C" SYSMGRCMI_EXPORT uint32_t
sysmgrcmi_supstate_get(uint32_t handle, uint32_t *supstate) {
    MallocPtr<> owned;
    const int32_t result =
        ask_supervisor_state(handle, SYSMGR_TIMEOUT_SUPERVISOR_STATE, owned);
    if (result != 0) {
        uint32_t code = exchange_failure_code(result);
        *supstate = 0;
        return code;
    }
    const void *response = owned.get();
    uint32_t status = load_be32(response, SYSMGR_SUP_STATUS_OFFSET);
    *supstate = status == 0 ? load_be32(response, SYSMGR_SUP_STATE_OFFSET) : 0;
    return status;
}

extern "C" SYSMGRCMI_EXPORT uint32_t
sysmgrcmi_redundancy_mode_get(uint32_t handle, uint32_t *out1, uint32_t *out2) {
    MallocPtr<> owned_local;
    const int32_t result =
        ask_supervisor_state(handle, SYSMGR_TIMEOUT_REDUNDANCY, owned_local);
    if (result != 0) return exchange_failure_code(result);
    void *local = owned_local.get();
    uint32_t length = 0;
    if (load_be32(local, SYSMGR_SUP_STATUS_OFFSET) != 0)
        return SYSMGRCMI_ERR_SYSMGR_FAILED;

    // The peer's answer is optional: a failed peer exchange leaves it
    // absent and is not an error.
    MallocPtr<> owned_peer;
    if (sysmgrcmn_is_dual_sup(
            load_be32(local, SYSMGR_SUP_DUAL_SUP_VALUE_OFFSET)) != 0) {
        void *peer = nullptr;
        if (cmi_remote_req_resp(SYSMGR_MSG_SUPERVISOR_STATE, SYSMGR_KIND_QUERY,
                                nullptr, &peer, &length, SYSMGR_ARG6,
                                SYSMGR_ARG7, SYSMGR_ARG8,
                                load_be32(local, SYSMGR_SUP_PEER_NODE_OFFSET),
                                handle, SYSMGR_TIMEOUT_REDUNDANCY) == 0)
            owned_peer.reset(peer);
    }
    (void)sysmgrcmn_redundancy_status_get(local, owned_peer.get(), out1, out2);
    return 0;
}

extern "C" SYSMGRCMI_EXPORT uint32_t sysmgrcmi_set_swover_cfg(uint32_t handle,
                                                              uint32_t cfg1,
                                                              uint32_t cfg2) {
    uint8_t request[SYSMGR_SWOVER_REQUEST_SIZE];
    store_be32(request, SYSMGR_SWOVER_CFG1_OFFSET, cfg1);
    store_be32(request, SYSMGR_SWOVER_CFG2_OFFSET, cfg2);
    uint32_t length = sizeof request;
    void *response = nullptr;
    int32_t result =
        cmi_req_resp(SYSMGR_MSG_SWITCHOVER_CFG, SYSMGR_KIND_CONFIGURE, request,
                     &response, &length, SYSMGR_ARG6, SYSMGR_ARG7, SYSMGR_ARG8,
                     handle, SYSMGR_TIMEOUT_SWITCHOVER);
    if (result != 0) return static_cast<uint32_t>(result);
    MallocPtr<> owned(response);
    return load_be32(response, SYSMGR_SWOVER_STATUS_OFFSET);
}
