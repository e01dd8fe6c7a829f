// The GETNEXT walk's own order over the listed archive names.
//
// A walk key is (module, process-name length, process-name bytes), read
// from a name as the walk reads it.  Only names the walk can hand out and
// key again take part ("keyable"): the answer's record must give back the
// very key the walk placed the name at, so that feeding it back moves the
// walk strictly forward.  Names with equal keys keep the listing's
// (catalogue) order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sysmgrcmi::core {

struct WalkKey {
    const char *name;   // the whole archive name
    const char *proc;   // its process name, just after the second '_'
    uint32_t module;    // bits 8 to 15 of the id, read with strtoul base 16
    uint32_t length;    // process-name bytes, up to the first "_log."
    uint32_t position;  // in the listing (catalogue order): breaks ties
};

// Longest process name a walk key can carry: the record holds 99 bytes.
constexpr uint32_t kWalkMaxProcName = 99;

// Fills key from name; false when the walk cannot hand the name out and
// key it again: no second '_', no "_log." after the first '_', a process
// name of 100 bytes or more, or a name whose parse reads another module or
// process name than the walk, or fails.
bool walk_key_of(const char *name, uint32_t position, WalkKey &key);

// Sorts keys into the walk's order, equal keys by position; no allocation.
void sort_walk_keys(WalkKey *keys, size_t count);

// The first key of keys[0..count) (in walk order) after the caller's key
// (module, process name, instance) whose module has an entity index, or
// count when there is none.  The key's own archives are counted: the
// (instance + 1)-th is the first candidate.
size_t walk_find_next(uint32_t handle, const WalkKey *keys, size_t count,
                      uint32_t key_module, const char *key_name,
                      uint32_t key_instance);

}  // namespace sysmgrcmi::core
