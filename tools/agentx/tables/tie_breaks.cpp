#include "tables/tie_breaks.h"

#include <algorithm>
#include <set>

namespace agentx {

std::vector<uint32_t> TieBreaks::assign(const std::vector<Archive> &archives,
                                        bool whole) {
    std::vector<uint32_t> ties(archives.size(), 0);
    std::map<std::string, Given> now;
    // Archives seen before keep their numbers.
    for (size_t i = 0; i < archives.size(); ++i) {
        const Archive &a = archives[i];
        auto g = given_.find(a.group);
        if (g == given_.end()) continue;
        auto it = g->second.find(a.identity);
        if (it == g->second.end()) continue;
        ties[i] = it->second;
        now[a.group][a.identity] = it->second;
    }
    // New ones, in the order of their names, take the lowest number their
    // group leaves free (in a reading cut short, archives it did not reach
    // still hold theirs).
    std::vector<size_t> fresh;
    for (size_t i = 0; i < archives.size(); ++i)
        if (ties[i] == 0) fresh.push_back(i);
    std::sort(fresh.begin(), fresh.end(), [&](size_t a, size_t b) {
        return archives[a].identity < archives[b].identity;
    });
    for (size_t i : fresh) {
        const Archive &a = archives[i];
        std::set<uint32_t> held;
        for (const auto &[id, n] : now[a.group]) held.insert(n);
        if (!whole)
            if (auto g = given_.find(a.group); g != given_.end())
                for (const auto &[id, n] : g->second) held.insert(n);
        uint32_t n = 1;
        while (held.count(n) != 0) ++n;
        ties[i] = n;
        now[a.group][a.identity] = n;
    }
    if (whole) {
        given_ = std::move(now);
    } else {
        for (auto &[group, given] : now) given_[group].merge(given);
    }
    return ties;
}

}  // namespace agentx
