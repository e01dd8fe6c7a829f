// The GETNEXT walk's order and its keyable names.

#include "core/core_walk.h"

#include <algorithm>
#include <cstring>

#include "basic/trace.h"
#include "sysmgrcmi/platform/platform_manager.h"
#include "toolbox/number_parse.h"

namespace sysmgrcmi::core {
namespace {

// The first of the view's keys from place from on whose module has an
// entity index, or walk_count().
size_t first_with_entity_index(uint32_t handle, const ListingView &view,
                               size_t from) {
    const size_t count = view.walk_count();
    for (size_t i = from; i < count; ++i) {
        const WalkKey k = view.walk_at(i);
        uint32_t entity_index = 0;
        // Module numbers stand one above their slot: module 1 asks for slot 0, and module 0 for
        // slot -1.
        const auto slot = static_cast<int32_t>(k.module) - 1;
        if (pfm_slot_num_to_entity_index(handle, &entity_index, slot) >= 0) {
            SYSMGRCMI_TRACE("getnext: stop at %s", k.name);
            return i;
        }
        SYSMGRCMI_TRACE("getnext: pass %s: module %u has no entity index",
                        k.name, k.module);
    }
    SYSMGRCMI_TRACE("getnext: no archive after the key");
    return count;
}

}  // namespace

// keys must have room for every name of the view, since each may prove keyable. listed is counted
// before the module and key tests: of 5 names that pass the patterns, with 2 of a lower module and
// 1 not keyable, listed is 5 and the result 2.
size_t key_walk(const ListingView &names, uint32_t from_module, WalkKey *keys,
                size_t &listed) {
    size_t keyable = 0;
    listed = 0;
    // The view's names all pass the filter's fixed tests.
    names.each(
        [&](size_t i, const char *name, const char *underscore, uint32_t) {
            if (!archive_passes_patterns(name, underscore, kGetNextPattern,
                                         kGetNextPattern))
                return true;
            ++listed;
            if (walk_module_of(underscore) < from_module) {
                SYSMGRCMI_TRACE("getnext: pass %s: lower module", name);
                return true;
            }
            // keyable moves on only when a key was made, so a refused name's element is used again
            // for the next name.
            if (walk_key_of_listed(name, underscore, static_cast<uint32_t>(i),
                                   keys[keyable]))
                ++keyable;
            else
                SYSMGRCMI_TRACE("getnext: pass %s: not keyable", name);
            return true;
        });
    std::sort(keys, keys + keyable, [](const WalkKey &a, const WalkKey &b) {
        // std::sort keeps no order among equals, so position decides between archives of one key;
        // instance numbers count along that order.
        const int order = compare_walk_place(a, b.module, b.length, b.proc);
        return order != 0 ? order < 0 : a.position < b.position;
    });
    return keyable;
}

// The key's archives fill places low up to high. With low 4 and high 7, instance 2 starts at 6,
// while instance 3 or more starts at 7, the next key's first. A key without archives has low equal
// to high, so the walk goes on from where it would stand.
size_t walk_find_next(uint32_t handle, const ListingView &view,
                      uint32_t key_module, const char *key_name,
                      uint32_t key_instance) {
    const size_t n = strlen(key_name);
    const size_t low = view.walk_place(key_module, n, key_name, false);
    const size_t high = view.walk_place(key_module, n, key_name, true);
    SYSMGRCMI_TRACE("getnext: %zu names before the key, %zu of the key", low,
                    high - low);
    // Past the key's first instance archives.
    const size_t next = high - low > key_instance ? low + key_instance : high;
    return first_with_entity_index(handle, view, next);
}

// From the last place this returns walk_count(), which ends the caller's loop.
size_t walk_find_after(uint32_t handle, const ListingView &view, size_t at) {
    return first_with_entity_index(handle, view, at + 1);
}

bool same_walk_key(const WalkKey &a, const WalkKey &b) {
    return compare_walk_place(a, b.module, b.length, b.proc) == 0;
}

}  // namespace sysmgrcmi::core
