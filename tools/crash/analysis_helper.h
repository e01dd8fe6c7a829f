// A core archive's analysis in a helper process of its own, so that a core
// that exhausts memory or time, or crashes the reader, costs one answer and
// never its caller: fork and exec of a program that runs
// analysis_helper_main (swmgmt runs itself), with its address space and
// time bounded, the archive on a descriptor the caller opened (never a
// path opened again), the answer one JSON line on a pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core_analysis.h"

namespace crash {

// The helper's bounds.  memory_bytes: its address space (RLIMIT_AS), 0 for
// no limit (a build under AddressSanitizer, whose shadow memory no limit
// can hold); seconds: the time after which it is killed.
struct HelperLimits {
    uint64_t memory_bytes = 0;
    unsigned seconds = 30;
};

// The address space a helper needs beyond the core it holds: the reader,
// its libraries and the binaries and debug information it maps.
inline constexpr uint64_t kHelperOverheadBytes = uint64_t{512} << 20;

// The limits for options o: the core's cap and the overhead, and the time.
HelperLimits helper_limits(const AnalysisOptions &o);

// What the helper answers: the signature and the symbolic key ("" for
// none), the faulting thread's top frame of the signature as text
// ("function (file:line)", else "module+0xoffset"), whether the backtrace
// was partial; or error, why not.  lasting: the error is the archive's own
// (no core member, not a core, over the size cap), which the same file
// answers again; a helper that was killed, crashed or could not be started
// is not.
struct HelperAnswer {
    std::string error;
    bool lasting = false;
    std::string signature, symbolic_key, top_frame;
    bool partial = false;
};

// One helper running.  start() forks and execs program with argv
// {program_name, "__analyse", options...}; the child reads the archive on
// its standard input (archive_fd, duplicated), answers on its standard
// output (the pipe) and inherits standard error.  fd() is the pipe's end to
// poll for reading; read_some() takes what is there and tells whether the
// answer is whole (end of file); finish() reaps the child and gives the
// answer; a run not finished is killed and reaped when destroyed.
class HelperRun {
public:
    static std::optional<HelperRun> start(const std::string &program,
                                          const std::string &program_name,
                                          int archive_fd,
                                          const AnalysisOptions &o,
                                          const HelperLimits &limits,
                                          std::string &error);
    HelperRun(HelperRun &&other) noexcept;
    HelperRun &operator=(HelperRun &&) = delete;
    HelperRun(const HelperRun &) = delete;
    ~HelperRun();

    int fd() const { return pipe_; }
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }
    // Reads what the pipe holds without blocking; true once it has ended
    // (or holds more than an answer can be).
    bool read_some();
    // Kills the child if it still runs (its deadline passed, or the answer
    // is not wanted), reaps it and gives the answer.
    HelperAnswer finish();

private:
    HelperRun(pid_t pid, int pipe, unsigned seconds);
    pid_t pid_;
    int pipe_;  // owned: closed when destroyed
    unsigned seconds_;
    std::chrono::steady_clock::time_point deadline_;
    std::string text_;
    bool ended_ = false;
};

// start(), then waits for the answer until the deadline.
HelperAnswer analyse_in_helper(const std::string &program,
                               const std::string &program_name, int archive_fd,
                               const AnalysisOptions &o,
                               const HelperLimits &limits);

// The helper's side: argv[1] is "__analyse", then the options; the archive
// on descriptor 0, the answer written to descriptor 1.  Returns the exit
// status.
int analysis_helper_main(int argc, char **argv);

// The top frame's text of an analysis, as HelperAnswer carries it.
std::string top_frame_text(const CoreAnalysis &r);

}  // namespace crash
