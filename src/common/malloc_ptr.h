// Ownership of malloc'd blocks: released with free on every path.
#pragma once

#include <cstdlib>
#include <memory>

namespace sysmgrcmi {

struct FreeDeleter {
    void operator()(void *block) const { free(block); }
};

template <typename T = void>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

}  // namespace sysmgrcmi
