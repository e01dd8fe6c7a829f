// The GETNEXT walk's order and its keyable names.

#include "core/core_walk.h"

#include <algorithm>
#include <cstring>

#include "common/trace.h"
#include "sysmgrcmi/platform/platform_manager.h"
#include "toolbox/number_parse.h"

namespace sysmgrcmi::core {
namespace {

uint32_t module_of_id(uint32_t id) {
    return (id >> 8) & 0xFF;
}

// Three-way comparison of a walk key with (module, length, text).
int compare_key(const WalkKey &k, uint32_t module, size_t length,
                const char *text) {
    if (k.module != module) return k.module < module ? -1 : 1;
    if (k.length != length) return k.length < length ? -1 : 1;
    const int order = memcmp(k.proc, text, length);
    return (order > 0) - (order < 0);
}

}  // namespace

bool walk_key_of(const char *name, uint32_t position, WalkKey &key) {
    const char *first = strchr(name, '_');
    if (first == nullptr) return false;
    const char *second = strchr(first + 1, '_');
    const char *log = strstr(first + 1, "_log.");
    if (second == nullptr || log == nullptr || log <= second) return false;
    const auto length = static_cast<size_t>(log - (second + 1));
    if (length > kWalkMaxProcName) return false;
    // The parse takes the process name up to the last '_' and the module
    // from strtol base 0; both must read what the walk reads, and the pid's
    // two '.' must be there.
    if (strrchr(second + 1, '_') != log) return false;
    if (strchr(log + 5, '.') == nullptr) return false;
    const uint32_t module = module_of_id(parse_ulong32(first + 1, 16));
    if (module_of_id(static_cast<uint32_t>(parse_long32(first + 1, 0))) !=
        module)
        return false;
    key = {name, second + 1, module, static_cast<uint32_t>(length), position};
    return true;
}

void sort_walk_keys(WalkKey *keys, size_t count) {
    std::sort(keys, keys + count, [](const WalkKey &a, const WalkKey &b) {
        const int order = compare_key(a, b.module, b.length, b.proc);
        return order != 0 ? order < 0 : a.position < b.position;
    });
}

size_t walk_find_next(uint32_t handle, const WalkKey *keys, size_t count,
                      uint32_t key_module, const char *key_name,
                      uint32_t key_instance) {
    const size_t n = strlen(key_name);
    const WalkKey *end = keys + count;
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
    for (; next != end; ++next) {
        uint32_t entity_index = 0;
        const auto slot = static_cast<int32_t>(next->module) - 1;
        if (pfm_slot_num_to_entity_index(handle, &entity_index, slot) >= 0) {
            SYSMGRCMI_TRACE("getnext: stop at %s", next->name);
            return static_cast<size_t>(next - keys);
        }
        SYSMGRCMI_TRACE("getnext: pass %s: module %u has no entity index",
                        next->name, next->module);
    }
    SYSMGRCMI_TRACE("getnext: no archive after the key");
    return count;
}

}  // namespace sysmgrcmi::core
