// The archives' crash signatures as the core table serves them: each
// archive of a reading is queued for its analysis (at most kQueued wait;
// the others wait for room), analysed one at a time in the bounded helper
// process (front_end::ArchiveSignatures), its answer collected from a
// Net-SNMP alarm in the agent's own loop, never inside a request.  A
// request answers from what is known: an archive not yet analysed is
// pending, its signature empty.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/archive_signatures.h"

namespace agentx {

struct SignatureServing {
    // The program run as the helper (PROGRAM __analyse); "" for none:
    // nothing is analysed and no archive is pending.
    std::string analyser;
    front_end::SignatureOptions options;
};

class SignatureSource {
public:
    static constexpr size_t kQueued = 4096;
    explicit SignatureSource(const SignatureServing &s);
    ~SignatureSource();

    // The archives of the reading served (their paths, "" for a row
    // without one): each one not known is queued, the answers of those no
    // longer there dropped.
    void want(const std::vector<std::string> &paths);
    // The answer known for path, null while it is pending (or there is no
    // analyser).
    const front_end::SignatureAnswer *answer(const std::string &path) const;
    // Archives of the last want() that wait for their answer.
    uint32_t pending() const;
    // Counts the answers taken: a reading made before is stale.
    uint64_t generation() const { return generation_; }

    // Starts and stops the alarm that moves the analysis on.
    void start();
    void stop();
    // One turn: takes the running helper's answer when there is one,
    // starts the next archive's.
    void turn();

private:
    struct Known {
        dev_t dev;
        ino_t ino;
        int64_t size, mtime;
        front_end::SignatureAnswer answer;
    };
    bool enabled_;
    std::unique_ptr<front_end::ArchiveSignatures> sigs_;
    std::map<std::string, Known> known_;
    std::deque<std::string> queue_;
    std::set<std::string> queued_;
    std::vector<std::string> wanted_;
    std::string running_;
    bool overflow_ = false;  // want() left archives out for a full queue
    uint64_t generation_ = 0;
    unsigned alarm_ = 0;
};

}  // namespace agentx
