// The GETNEXT walk's own order over the listed archive names.
//
// A walk key (toolbox/archive_name.h) is (module, process-name length,
// process-name bytes), read from a name as the walk reads it.  Only names
// the walk can hand out and key again take part ("keyable"): the answer's
// record must give back the very key the walk placed the name at, so that
// feeding it back moves the walk strictly forward.  Names with equal keys
// keep the listing's (catalogue) order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/listing_view.h"
#include "toolbox/archive_name.h"

namespace sysmgrcmi::core {

// The keys of the view's names that the walk can key (at most one per
// name) from module from_module up, sorted into the walk's order (equal
// keys by their place in the view); returns how many, and in listed how
// many names GETNEXT's patterns list (of every module).  Names of a lower
// module come before any key of from_module, so a walk from there passes
// them over unread.  The one place walk keys are built, for the kept
// listing (from module 0) and for a fresh one alike.  No allocation.
size_t key_walk(const ListingView &names, uint32_t from_module, WalkKey *keys,
                size_t &listed);

// The place of the first of the view's walk keys (in walk order) after the
// caller's key (module, process name, instance) whose module has an entity
// index, or walk_count() when there is none.  The key's own archives are
// counted: the (instance + 1)-th is the first candidate.
size_t walk_find_next(uint32_t handle, const ListingView &view,
                      uint32_t key_module, const char *key_name,
                      uint32_t key_instance);

// The first key after the one at place at whose module has an entity
// index, or walk_count(): where the walk goes on when it passes over it.
size_t walk_find_after(uint32_t handle, const ListingView &view, size_t at);

// Whether two keys place their names at the same walk key (module and
// process name): archives of one process on one module.
bool same_walk_key(const WalkKey &a, const WalkKey &b);

}  // namespace sysmgrcmi::core
