/*
 * Counts events per key in a window that opens at the key's first event. pass() fills the windows
 * and ended() empties them, so a caller needs both.
 */
#include "common/events/rate_limit.h"

namespace front_end::events {

bool RateLimit::pass(const std::string &key, long long now_ms) {
    auto [it, fresh] = windows_.try_emplace(key);
    Window &w = it->second;
    if (fresh || now_ms - w.start_ms >= kWindowMs) {
        // A minute whose suppressed count is still to be told is closed by
        // ended(), not here.
        if (fresh || w.suppressed == 0) w = {now_ms, 0, 0};
    }
    // With a limit of 2, events at 0, 10 and 20 ms give true, true, false; the key then stays
    // shut, even past 60000 ms, until ended() erases its window.
    if (w.passed < limit_ && w.suppressed == 0) {
        ++w.passed;
        return true;
    }
    ++w.suppressed;
    return false;
}

std::vector<std::pair<std::string, uint32_t>> RateLimit::ended(
    long long now_ms) {
    std::vector<std::pair<std::string, uint32_t>> out;
    for (auto it = windows_.begin(); it != windows_.end();) {
        Window &w = it->second;
        if (now_ms - w.start_ms < kWindowMs) {
            ++it;
            continue;
        }
        if (w.suppressed > 0) out.emplace_back(it->first, w.suppressed);
        it = windows_.erase(it);
    }
    return out;
}

}  // namespace front_end::events
