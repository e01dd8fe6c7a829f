// The front end's command context: output mode, destination handle, and
// the three ways a command ends (an answer, a bad argument, a failed
// question).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report.h"

namespace swmgmt {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

class Cli {
public:
    bool json = false;
    uint32_t handle = 1;

    // Prints the answer; kExitOk.
    int answer(const Report &report) const;
    // A bad argument: one line on stderr naming it; kExitUsage.
    int usage_error(const std::string &message) const;
    // A question answered with a result code other than success: its name
    // and text on stderr; kExitFailed.
    int result_error(const std::string &what, uint32_t code) const;
    // A question without an answer and without a code; kExitFailed.
    int failure(const std::string &message) const;
};

// Whole-string numbers, decimal or 0x hexadecimal.
bool parse_u32(const std::string &text, uint32_t &out);
bool parse_i32(const std::string &text, int32_t &out);

// WWNs as 8 colon-separated hex bytes (20:00:00:0d:ec:01:02:03) or one hex
// number (0x2000000dec010203).
bool parse_wwn(const std::string &text, uint64_t &out);
std::string format_wwn(uint64_t wwn);

// A command: its name, a one-line synopsis, its help, and its body, which
// gets the arguments after the command's name (global options removed).
struct Command {
    const char *name;
    const char *synopsis;
    const char *help;
    int (*run)(const Cli &cli, const std::vector<std::string> &args);
};

// The commands of each group, defined beside their bodies.
extern const Command kSysmgrCommands[3];
extern const Command kCoreCommands[3];
extern const Command kFabricCommands[1];

}  // namespace swmgmt
