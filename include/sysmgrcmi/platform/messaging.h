/* Request/response messaging service of the switch. */
#ifndef SYSMGRCMI_PLATFORM_MESSAGING_H
#define SYSMGRCMI_PLATFORM_MESSAGING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Blocking exchange with the local system manager.  0: *resp points to a
 * malloc'd response the caller frees; negative: failed, errno says why;
 * positive: failed with a result code.  On failure *resp is unchanged. */
int32_t cmi_req_resp(uint32_t msg_code, uint32_t msg_kind, void *req,
                     void **resp, uint32_t *len, uint32_t arg6, uint32_t arg7,
                     uint32_t arg8, uint32_t handle, uint32_t timeout);

/* The same exchange with another node (the peer supervisor). */
int32_t cmi_remote_req_resp(uint32_t msg_code, uint32_t msg_kind, void *req,
                            void **resp, uint32_t *len, uint32_t arg6,
                            uint32_t arg7, uint32_t arg8, uint32_t node,
                            uint32_t handle, uint32_t timeout);

#ifdef __cplusplus
}
#endif

#endif
