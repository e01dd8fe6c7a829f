// A limit of so many events per key per minute: the first `limit` events of
// a key in a minute pass, the rest are counted, and at the end of that
// minute the count is handed out once (for a summary) and the key starts
// afresh.  Times are monotonic milliseconds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace front_end::events {

class RateLimit {
public:
    static constexpr long long kWindowMs = 60 * 1000;

    explicit RateLimit(uint32_t limit) : limit_(limit) {}

    // Whether an event of key at now_ms may be told.
    bool pass(const std::string &key, long long now_ms);

    // The keys whose minute ended by now_ms with events suppressed, and how
    // many each; those minutes are closed.
    std::vector<std::pair<std::string, uint32_t>> ended(long long now_ms);

private:
    struct Window {
        long long start_ms = 0;
        uint32_t passed = 0;
        uint32_t suppressed = 0;
    };
    uint32_t limit_;
    std::map<std::string, Window> windows_;
};

}  // namespace front_end::events
