// The platform manager of the simulated switch: a module's entity index is
// the entity base plus its 0-based slot.

#include "sysmgrcmi/platform/platform_manager.h"
#include "switch_state.h"

extern "C" int32_t pfm_entity_index_to_slot_num(uint32_t /*handle*/,
                                                uint32_t entity_index,
                                                uint32_t *slot) {
    const auto &s = sysmgrsim::state();
    if (entity_index < s.entity_base ||
        entity_index - s.entity_base >= s.slot_count)
        return -1;
    *slot = entity_index - s.entity_base;
    return 0;
}

extern "C" int32_t pfm_slot_num_to_entity_index(uint32_t /*handle*/,
                                                uint32_t *entity_index,
                                                int32_t slot) {
    const auto &s = sysmgrsim::state();
    if (slot < 0 || static_cast<uint32_t>(slot) >= s.slot_count) return -1;
    *entity_index = s.entity_base + static_cast<uint32_t>(slot);
    return 0;
}

extern "C" void sim_set_entity_map(uint32_t entity_base, uint32_t slot_count) {
    auto &s = sysmgrsim::state();
    s.entity_base = entity_base;
    s.slot_count = slot_count;
}
