/*
 * Gathers core samples by module and process into counts, bytes and time spans, and marks a group
 * as looping when enough of its cores were taken close together.
 */
#include "common/core_groups.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace front_end {

bool is_looping(std::vector<uint32_t> times, const LoopRule &rule) {
    if (rule.count == 0) return true;
    if (times.size() < rule.count) return false;
    std::sort(times.begin(), times.end());
    // Once sorted, rule.count cores lie closest when adjacent, so first and last of each such run
    // are compared. With count 3 and window 600, times 100, 400 and 650 loop, as 550 < 600; a span
    // of exactly 600 does not.
    for (size_t i = 0; i + rule.count - 1 < times.size(); ++i)
        if (uint64_t{times[i + rule.count - 1]} - times[i] < rule.window)
            return true;
    return false;
}

std::vector<CoreGroup> group_cores(const std::vector<CoreSample> &samples,
                                   const LoopRule &rule) {
    using Key = std::tuple<uint32_t, std::string>;
    std::map<Key, std::pair<CoreGroup, std::vector<uint32_t>>> groups;
    for (const CoreSample &s : samples) {
        auto [it, fresh] = groups.try_emplace(Key{s.module, s.process});
        CoreGroup &g = it->second.first;
        if (fresh) {
            g.module = s.module;
            g.entity_index = s.entity_index;
            g.process = s.process;
            g.first = g.last = s.taken;
        }
        ++g.count;
        g.bytes += s.size;
        g.first = std::min(g.first, s.taken);
        g.last = std::max(g.last, s.taken);
        it->second.second.push_back(s.taken);
    }
    // Follows the map's order: by module, then process name.
    std::vector<CoreGroup> out;
    out.reserve(groups.size());
    for (auto &[key, group] : groups) {
        group.first.looping = is_looping(std::move(group.second), rule);
        out.push_back(std::move(group.first));
    }
    return out;
}

}  // namespace front_end
