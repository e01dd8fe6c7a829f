// The crash signatures of core archives for swmgmt's cores --signatures,
// --group signature and watch, and for the subagent's tables: each archive
// opened here (its descriptor handed to the analysis helper, never its path),
// looked up in the signature cache by its identity, analysed in a bounded
// helper process when not there, and the cache written back.  Built without the
// core reader, every answer says so.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace front_end {

struct SignatureOptions {
    std::string symbols;    // a build-id store, "" for none
    std::string cache;      // the cache's file; "" for the default
    bool no_cache = false;  // neither read nor write one
    bool debuginfod = false;
    // The helper's bounds, 0 for the defaults: its address space in bytes
    // (the core's cap and the reader's own), its time in seconds.
    uint64_t memory_bytes = 0;
    unsigned seconds = 0;
    // The program run as the helper (program_name __analyse ...): swmgmt
    // itself by default; a front end that is not swmgmt names it.
    std::string program = "/proc/self/exe";
    std::string program_name = "swmgmt";
};

// An archive's answer: the signature ("" for none, then reason says why),
// the symbolic key, the top frame's text, whether the backtrace was
// partial, and whether a missing signature is a fault of the analysis
// (helper killed, crashed, not started) rather than the archive's answer.
struct SignatureAnswer {
    std::string signature, symbolic_key, top_frame, reason;
    bool partial = false;
    bool failed = false;
};

class ArchiveSignatures {
public:
    explicit ArchiveSignatures(const SignatureOptions &o);
    ~ArchiveSignatures();
    ArchiveSignatures(const ArchiveSignatures &) = delete;
    ArchiveSignatures &operator=(const ArchiveSignatures &) = delete;

    // The answers for the archives at paths, in their order ("" for a row
    // without an archive); a few helpers run at once.
    std::vector<SignatureAnswer> of(const std::vector<std::string> &paths);
    // Writes the cache back; "" or why it could not be.
    std::string finish();

    // One archive at a time, for a caller's own poll loop (watch): start()
    // answers at once where it can (the cache, a file that is no archive
    // to analyse, a helper that cannot start), else starts the helper and
    // answers nothing; busy() while it runs, helper_fd() its pipe to poll
    // (-1 when none) and helper_wait_ms() the time left to its deadline;
    // collect() takes its answer once it is whole or its time is up.  The
    // cache is written back every few seconds and by finish().  A helper
    // still running when this is destroyed is killed.
    std::optional<SignatureAnswer> start(const std::string &path);
    bool busy() const;
    int helper_fd() const;
    long long helper_wait_ms() const;
    std::optional<SignatureAnswer> collect();

    // Whether this build can analyse at all.
    static bool available();

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The helper process's entry (swmgmt __analyse ...): 2 where the build has
// no core reader.
int run_analysis_helper(int argc, char **argv);

}  // namespace front_end
