// The per-process summary of a core directory that swmgmt's cores --group
// and the subagent's coreProcessTable both show: per module and process
// name, how many archives, their bytes, the first and last time taken, and
// whether the process is looping (at least `count` archives taken within
// `window` seconds).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace front_end {

struct LoopRule {
    uint32_t count = 5;     // archives
    uint32_t window = 600;  // seconds
};

// One archive as the summary counts it.
struct CoreSample {
    uint32_t module;
    uint32_t entity_index;
    std::string process;
    uint32_t taken;  // seconds since the epoch
    uint64_t size;   // bytes (0 when unknown)
};

struct CoreGroup {
    uint32_t module;
    uint32_t entity_index;
    std::string process;
    uint32_t count = 0;
    uint64_t bytes = 0;
    uint32_t first = 0, last = 0;  // times taken
    bool looping = false;
};

// Whether `count` of the times (any order) lie within one window: two of
// them `count - 1` places apart in time order less than `window` seconds
// apart.
bool is_looping(std::vector<uint32_t> times, const LoopRule &rule);

// The groups of the samples, by module and process name (bytes order).
std::vector<CoreGroup> group_cores(const std::vector<CoreSample> &samples,
                                   const LoopRule &rule);

}  // namespace front_end
