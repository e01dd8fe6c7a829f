// The front end's command context: output options, destination handle,
// and the ways a command ends, each with its exit status.
#pragma once

#include <cstdint>
#include <string>

#include "report.h"

namespace swmgmt {

// Exit statuses (the README lists them).
inline constexpr int kExitOk = 0;             // answered
inline constexpr int kExitFailed = 1;         // the question failed
inline constexpr int kExitUsage = 2;          // bad arguments
inline constexpr int kExitNoSuchArchive = 3;  // no archive is the one asked
inline constexpr int kExitAmbiguous = 4;      // a URI names several archives
inline constexpr int kExitPartial = 5;        // answered, part unreadable
inline constexpr int kExitOutput = 6;         // the answer could not be written
inline constexpr int kExitGoalMissed = 7;  // cores prune: the goal not reached

class Cli {
public:
    bool json = false;
    bool json_short = false;  // --json=short: each document on one line
    bool quiet = false;       // nothing on stdout; warnings not shown
    bool legend = true;       // table headers, count footers, field keys
    uint32_t handle = 1;
    // The command's words ("cores", "core info"): messages start with
    // them, and JSON documents name them.
    std::string command;

    // Prints the answer and its warnings: kExitOk, or kExitPartial when
    // there are warnings.
    int answer(const Report &report) const;
    // Prints the answer and returns status as it is.
    int answer_with(const Report &report, int status) const;
    // A bad argument: one line on stderr naming it; kExitUsage.
    int usage_error(const std::string &message) const;
    // A question answered with a result code other than success: its name,
    // number and text on stderr; kExitFailed.
    int result_error(const std::string &what, uint32_t code) const;
    // A question without an answer and without a code; kExitFailed.
    int failure(const std::string &message) const;
    // No archive is the one asked for; kExitNoSuchArchive.
    int no_such_archive(const std::string &message) const;
    // Several archives are the one asked for; kExitAmbiguous.
    int ambiguous(const std::string &message) const;
    // A line on stderr about the answer (escaped as a table cell is).
    void note(const std::string &message) const;
    // A warning on stderr ("swmgmt: warning: ..."), unless quiet.
    void warning(const std::string &message) const;

private:
    int error(const char *kind, const std::string &message, bool has_code,
              uint32_t code, int status) const;
};

}  // namespace swmgmt
