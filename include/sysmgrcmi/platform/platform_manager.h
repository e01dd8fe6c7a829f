/* Platform manager: module entity index and slot number conversion. */
#ifndef SYSMGRCMI_PLATFORM_PLATFORM_MANAGER_H
#define SYSMGRCMI_PLATFORM_PLATFORM_MANAGER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0-based slot of an entity index into *slot; negative on failure. */
int32_t pfm_entity_index_to_slot_num(uint32_t handle, uint32_t entity_index,
                                     uint32_t *slot);

/* Entity index of a 0-based slot into *entity_index; negative on failure. */
int32_t pfm_slot_num_to_entity_index(uint32_t handle, uint32_t *entity_index,
                                     int32_t slot);

#ifdef __cplusplus
}
#endif

#endif
