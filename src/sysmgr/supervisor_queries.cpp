// Supervisor state, redundancy outputs and the switchover configuration
// request, each one exchange with the system manager (two for the
// redundancy outputs on a switch with two supervisors).

#include <cerrno>

#include "common/byte_order.h"
#include "common/malloc_ptr.h"
#include "platform/messaging.h"
#include "platform/sysmgr_common.h"
#include "sysmgr/message_codes.h"
#include "sysmgrcmi.h"

namespace sysmgrcmi::sysmgr {
namespace {

// Supervisor state response words.
constexpr size_t kStatusOffset = 0;
constexpr size_t kDualSupValueOffset = 4;
constexpr size_t kSupStateOffset = 16;
constexpr size_t kPeerNodeOffset = 20;

// A failed exchange as the two queries report it: errno for a negative
// result, a positive result unchanged.
uint32_t exchange_failure_code(int32_t result) {
    return result < 0 ? SYSMGRCMI_ERRNO_CODE(errno)
                      : static_cast<uint32_t>(result);
}

}  // namespace
}  // namespace sysmgrcmi::sysmgr

using namespace sysmgrcmi;
using namespace sysmgrcmi::sysmgr;

extern "C" SYSMGRCMI_EXPORT uint32_t
sysmgrcmi_supstate_get(uint32_t handle, uint32_t *supstate) {
    uint32_t length = 0;
    void *response = nullptr;
    int32_t result = cmi_req_resp(kSupervisorStateMsgCode, kQueryMsgKind,
                                  nullptr, &response, &length, kArg6, kArg7,
                                  kArg8, handle, kSupervisorStateTimeout);
    if (result != 0) {
        uint32_t code = exchange_failure_code(result);
        *supstate = 0;
        return code;
    }
    MallocPtr<> owned(response);
    uint32_t status = load_be32(response, kStatusOffset);
    *supstate = status == 0 ? load_be32(response, kSupStateOffset) : 0;
    return status;
}

extern "C" SYSMGRCMI_EXPORT uint32_t
sysmgrcmi_redundancy_mode_get(uint32_t handle, uint32_t *out1, uint32_t *out2) {
    uint32_t length = 0;
    void *local = nullptr;
    int32_t result =
        cmi_req_resp(kSupervisorStateMsgCode, kQueryMsgKind, nullptr, &local,
                     &length, kArg6, kArg7, kArg8, handle, kRedundancyTimeout);
    if (result != 0) return exchange_failure_code(result);
    MallocPtr<> owned_local(local);
    if (load_be32(local, kStatusOffset) != 0)
        return SYSMGRCMI_ERR_SYSMGR_FAILED;

    // The peer's answer is optional: a failed peer exchange leaves it
    // absent and is not an error.
    MallocPtr<> owned_peer;
    if (sysmgrcmn_is_dual_sup(load_be32(local, kDualSupValueOffset)) != 0) {
        void *peer = nullptr;
        if (cmi_remote_req_resp(kSupervisorStateMsgCode, kQueryMsgKind, nullptr,
                                &peer, &length, kArg6, kArg7, kArg8,
                                load_be32(local, kPeerNodeOffset), handle,
                                kRedundancyTimeout) == 0)
            owned_peer.reset(peer);
    }
    sysmgrcmn_redundancy_status_get(local, owned_peer.get(), out1, out2);
    return 0;
}

extern "C" SYSMGRCMI_EXPORT uint32_t sysmgrcmi_set_swover_cfg(uint32_t handle,
                                                              uint32_t cfg1,
                                                              uint32_t cfg2) {
    uint8_t request[8];
    store_be32(request, 0, cfg1);
    store_be32(request, 4, cfg2);
    uint32_t length = sizeof request;
    void *response = nullptr;
    int32_t result = cmi_req_resp(kSwitchoverCfgMsgCode, kConfigureMsgKind,
                                  request, &response, &length, kArg6, kArg7,
                                  kArg8, handle, kSwitchoverTimeout);
    if (result != 0) return static_cast<uint32_t>(result);
    MallocPtr<> owned(response);
    return load_be32(response, kStatusOffset);
}
