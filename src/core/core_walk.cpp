// The GETNEXT walk's order and its keyable names.

#include "core/core_walk.h"

#include <algorithm>
#include <cstring>

#include "common/trace.h"
#include "sysmgrcmi/platform/platform_manager.h"
#include "toolbox/number_parse.h"

namespace sysmgrcmi::core {
namespace {

// Three-way comparison of a walk key with (module, length, text).
int compare_key(const WalkKey &k, uint32_t module, size_t length,
                const char *text) {
    if (k.module != module) return k.module < module ? -1 : 1;
    // Length goes before text, so "zz" sorts ahead of "abc", and memcmp runs only on texts of
    // equal length.
    if (k.length != length) return k.length < length ? -1 : 1;
    const int order = memcmp(k.proc, text, length);
    return (order > 0) - (order < 0);
}

// The first of keys[from..count) whose module has an entity index, or
// count.
size_t first_with_entity_index(uint32_t handle, const WalkKey *keys,
                               size_t count, size_t from) {
    for (size_t i = from; i < count; ++i) {
        const WalkKey &k = keys[i];
        uint32_t entity_index = 0;
        // Slots count from 0 and modules from 1, so module 3 asks for slot 2.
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

// keys needs room for every name in the view, as all of them may prove keyable.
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
            // Counted before the module and key tests, so listed may be above zero while no key is
            // kept.
            ++listed;
            // Module is the first thing compared, so a lower one cannot come after the walk's
            // start.
            if (walk_module_of(underscore) < from_module) {
                SYSMGRCMI_TRACE("getnext: pass %s: lower module", name);
                return true;
            }
            // keyable moves on only on success, so a refused name's slot is used again by the
            // next.
            if (walk_key_of_listed(name, underscore, static_cast<uint32_t>(i),
                                   keys[keyable]))
                ++keyable;
            else
                SYSMGRCMI_TRACE("getnext: pass %s: not keyable", name);
            return true;
        });
    // std::sort is not stable; position settles equal keys, so archives of one process keep the
    // view's order and instance numbers follow it.
    std::sort(keys, keys + keyable, [](const WalkKey &a, const WalkKey &b) {
        const int order = compare_key(a, b.module, b.length, b.proc);
        return order != 0 ? order < 0 : a.position < b.position;
    });
    return keyable;
}

size_t walk_find_next(uint32_t handle, const WalkKey *keys, size_t count,
                      uint32_t key_module, const char *key_name,
                      uint32_t key_instance) {
    const size_t n = strlen(key_name);
    const WalkKey *end = keys + count;
    // Both searches need keys in key_walk's order. If no archive has the key, low equals high, at
    // the first greater key.
    const WalkKey *low = std::partition_point(keys, end, [&](const WalkKey &k) {
        return compare_key(k, key_module, n, key_name) < 0;
    });
    const WalkKey *high = std::partition_point(low, end, [&](const WalkKey &k) {
        return compare_key(k, key_module, n, key_name) == 0;
    });
    SYSMGRCMI_TRACE("getnext: %zu names before the key, %zu of the key",
                    static_cast<size_t>(low - keys),
                    static_cast<size_t>(high - low));
    // Past the key's first instance archives.
    const WalkKey *next = static_cast<size_t>(high - low) > key_instance
                              ? low + key_instance
                              : high;
    // With three archives of the key, instance 1 starts at the second, and 3 or more starts at the
    // first key after the run.
    return first_with_entity_index(handle, keys, count,
                                   static_cast<size_t>(next - keys));
}

size_t walk_find_after(uint32_t handle, const WalkKey *keys, size_t count,
                       size_t at) {
    return first_with_entity_index(handle, keys, count, at + 1);
}

// Ignores position, so two archives of the same module and process name have the same key.
bool same_walk_key(const WalkKey &a, const WalkKey &b) {
    return compare_key(a, b.module, b.length, b.proc) == 0;
}

}  // namespace sysmgrcmi::core
