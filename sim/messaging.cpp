// The messaging service with an in-process simulated system manager that
// answers the directory, supervisor state and switchover configuration
// exchanges from the simulated switch state.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "switch_state.h"
#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/messaging.h"
#include "sysmgrcmi/platform/wire.h"
#include "sysmgrsim.h"

using sysmgrcmi::load_be32;
using sysmgrcmi::store_be32;

namespace sysmgrsim {
namespace {

// Both entry points funnel into exchange, which records the request, obtains an answer and logs
// the call with its result. An answer stored by sim_answer_set for the same message code and
// direction takes precedence; otherwise the answer is built from the switch state. A delivered
// response is a malloc'd block that nothing here frees or keeps, so it passes to the caller. The
// state and the call log are shared by all calls without a lock.
Override *override_for(SwitchState &s, uint32_t msg_code, bool remote) {
    switch (msg_code) {
        case SYSMGR_MSG_DIRECTORY:
            return remote ? nullptr : &s.directory;
        case SYSMGR_MSG_SUPERVISOR_STATE:
            return remote ? &s.supstate_remote : &s.supstate_local;
        case SYSMGR_MSG_SWITCHOVER_CFG:
            return remote ? nullptr : &s.switchover;
        default:
            return nullptr;
    }
}

// Lays out three big-endian words followed by the strings table. Two paths "/a" and "/bc" need a
// table of 16 + 8 + 7 + 8 = 39 bytes, so the block is 12 + 39 = 51. The local pointer array
// requires dir_count to stay within SIM_MAX_DIRS.
void *directory_response(const SwitchState &s) {
    const char *paths[SIM_MAX_DIRS];
    for (uint32_t i = 0; i < s.dir_count; ++i) paths[i] = s.dirs[i];
    uint32_t table_size = sysmgr_strings_size(paths, s.dir_count);
    auto *response =
        static_cast<uint8_t *>(malloc(SYSMGR_DIR_TABLE_OFFSET + table_size));
    if (response == nullptr) return nullptr;
    store_be32(response, SYSMGR_DIR_WORD0_OFFSET, s.dir_word0);
    store_be32(response, SYSMGR_DIR_AVAILABILITY_OFFSET, s.availability);
    store_be32(response, SYSMGR_DIR_STARTUP_CONFIG_OFFSET, s.startup_config);
    (void)sysmgr_strings_build(response + SYSMGR_DIR_TABLE_OFFSET, table_size,
                               paths, s.dir_count);
    return response;
}

void *supervisor_response(const sim_supervisor &sup) {
    auto *response = static_cast<uint8_t *>(malloc(SYSMGR_SUP_RESPONSE_SIZE));
    if (response == nullptr) return nullptr;
    // The order here is the wire order: element i lands at byte 4 * i, so the state, element 4,
    // goes to offset 16 as SYSMGR_SUP_STATE_OFFSET demands.
    const uint32_t words[6] = {sup.status, sup.dual_sup_value, sup.redundancy,
                               sup.word3,  sup.state,          sup.peer_node};
    for (size_t i = 0; i < 6; ++i) store_be32(response, 4 * i, words[i]);
    return response;
}

void *switchover_response(const SwitchState &s) {
    auto *response =
        static_cast<uint8_t *>(malloc(SYSMGR_SWOVER_RESPONSE_SIZE));
    if (response != nullptr)
        store_be32(response, SYSMGR_SWOVER_STATUS_OFFSET, s.swover_status);
    return response;
}

int32_t fail_with(int err) {
    errno = err;
    return -1;
}

// The simulated system manager's own answer.
int32_t answer(SwitchState &s, uint32_t msg_code, uint32_t msg_kind,
               bool remote, uint32_t node, void **resp) {
    void *response = nullptr;
    // This must come before the switch, so that the peer node check and the response both use the
    // refreshed settings. A switchover exchange does not trigger it.
    if (msg_code == SYSMGR_MSG_DIRECTORY ||
        msg_code == SYSMGR_MSG_SUPERVISOR_STATE)
        reread_if_changed();
    switch (msg_code) {
        case SYSMGR_MSG_DIRECTORY:
            if (remote || msg_kind != SYSMGR_KIND_QUERY)
                return fail_with(EINVAL);
            response = directory_response(s);
            break;
        case SYSMGR_MSG_SUPERVISOR_STATE:
            if (msg_kind != SYSMGR_KIND_QUERY) return fail_with(EINVAL);
            // A remote query reaches the peer only through the node that the local supervisor
            // names as its peer; any other node fails as unreachable.
            if (remote && node != s.local_sup.peer_node)
                return fail_with(EHOSTUNREACH);
            response = supervisor_response(remote ? s.peer_sup : s.local_sup);
            break;
        case SYSMGR_MSG_SWITCHOVER_CFG:
            if (remote || msg_kind != SYSMGR_KIND_CONFIGURE)
                return fail_with(EINVAL);
            response = switchover_response(s);
            break;
        default:
            return fail_with(EOPNOTSUPP);
    }
    // The builders report a failed allocation as null, turned into ENOMEM here; *resp is written
    // only on success.
    if (response == nullptr) return fail_with(ENOMEM);
    *resp = response;
    return 0;
}

// Only a negative result sets errno; a positive one is returned with errno and *resp left alone.
int32_t replaced_answer(const Override &o, void **resp) {
    if (o.result < 0) {
        errno = o.err;
        return o.result;
    }
    if (o.result > 0) return o.result;
    // malloc(0) may return null, which would pass for lack of memory, so an empty response still
    // asks for one byte.
    void *response = malloc(o.response_len == 0 ? 1 : o.response_len);
    if (response == nullptr) return fail_with(ENOMEM);
    memcpy(response, o.response, o.response_len);
    *resp = response;
    return 0;
}

int32_t exchange(uint32_t msg_code, uint32_t msg_kind, void *req, void **resp,
                 uint32_t *len, uint32_t arg6, uint32_t arg7, uint32_t arg8,
                 bool remote, uint32_t node, uint32_t handle,
                 uint32_t timeout) {
    SwitchState &s = state();
    sim_call call{};
    call.remote = remote;
    call.msg_code = msg_code;
    call.msg_kind = msg_kind;
    call.request_present = req != nullptr;
    // The length is only read, never updated with the response's size. A null len counts as 0, so
    // no request bytes are copied below; a 20-byte request keeps its first 16.
    call.length = len != nullptr ? *len : 0;
    if (req != nullptr)
        memcpy(call.request, req,
               call.length < SIM_REQUEST_MAX ? call.length : SIM_REQUEST_MAX);
    call.arg6 = arg6;
    call.arg7 = arg7;
    call.arg8 = arg8;
    call.node = node;
    call.handle = handle;
    call.timeout = timeout;

    const Override *o = override_for(s, msg_code, remote);
    // A stored answer bypasses answer() altogether, including its checks of kind and node and its
    // rereading of the description.
    call.result = o != nullptr && o->set
                      ? replaced_answer(*o, resp)
                      : answer(s, msg_code, msg_kind, remote, node, resp);
    // Callers read errno after a negative result, so its value is carried across the logging.
    int saved_errno = errno;
    // The count keeps rising when the log is full: a 65th call is counted but its details are
    // dropped.
    if (s.call_count < SIM_CALL_LOG_MAX) s.calls[s.call_count] = call;
    ++s.call_count;
    errno = saved_errno;
    return call.result;
}

}  // namespace
}  // namespace sysmgrsim

extern "C" int32_t cmi_req_resp(uint32_t msg_code, uint32_t msg_kind, void *req,
                                void **resp, uint32_t *len, uint32_t arg6,
                                uint32_t arg7, uint32_t arg8, uint32_t handle,
                                uint32_t timeout) {
    return sysmgrsim::exchange(msg_code, msg_kind, req, resp, len, arg6, arg7,
                               arg8, false, 0, handle, timeout);
}

extern "C" int32_t cmi_remote_req_resp(uint32_t msg_code, uint32_t msg_kind,
                                       void *req, void **resp, uint32_t *len,
                                       uint32_t arg6, uint32_t arg7,
                                       uint32_t arg8, uint32_t node,
                                       uint32_t handle, uint32_t timeout) {
    return sysmgrsim::exchange(msg_code, msg_kind, req, resp, len, arg6, arg7,
                               arg8, true, node, handle, timeout);
}

extern "C" void sim_answer_set(uint32_t msg_code, int remote,
                               const sim_answer *answer) {
    auto &s = sysmgrsim::state();
    sysmgrsim::Override *o = sysmgrsim::override_for(s, msg_code, remote != 0);
    // Pairs with no simulated exchange, such as a remote directory query, are ignored silently.
    if (o == nullptr) return;
    o->set = true;
    o->result = answer->result;
    o->err = answer->err;
    // The bytes are copied, so the caller may reuse its buffer afterwards; 5000 bytes would be cut
    // to 4096.
    o->response_len = answer->response_len < SIM_RESPONSE_MAX
                          ? answer->response_len
                          : SIM_RESPONSE_MAX;
    if (answer->response != nullptr)
        memcpy(o->response, answer->response, o->response_len);
}

extern "C" void sim_answer_clear(void) {
    auto &s = sysmgrsim::state();
    // Dropping the flags is enough, since exchange looks at set before any other field.
    s.directory.set = s.supstate_local.set = s.supstate_remote.set =
        s.switchover.set = false;
}
