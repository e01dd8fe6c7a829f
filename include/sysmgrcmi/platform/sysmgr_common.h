/* System-manager common functions. */
#ifndef SYSMGRCMI_PLATFORM_SYSMGR_COMMON_H
#define SYSMGRCMI_PLATFORM_SYSMGR_COMMON_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero when the dual-supervisor test value says the switch has two
 * supervisors. */
uint16_t sysmgrcmn_is_dual_sup(uint32_t value);

/* Fills the two redundancy outputs from the local supervisor state response
 * and the peer's (or null), both as delivered. */
uint32_t sysmgrcmn_redundancy_status_get(const void *local_resp,
                                         const void *peer_resp, uint32_t *out1,
                                         uint32_t *out2);

/* VDC id of the caller's virtual device context. */
uint32_t sysmgrcmn_vdc_id_get(void);

#ifdef __cplusplus
}
#endif

#endif
