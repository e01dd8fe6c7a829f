/*
 * Turns a command's outcome into output and an exit status. An answer's warnings go to stderr
 * before its report goes to stdout, while the failure methods share one private routine that
 * differs only in kind, code and status. Each status is returned, not acted on, so the caller must
 * pass it on.
 */
#include "cli.h"

#include <cstdio>

#include "common/safe_text.h"
#include "result_names.h"

namespace swmgmt {

// The front ends' shared code (tools/common) by its plain names.
using namespace front_end;

int Cli::answer(const Report &report) const {
    return answer_with(report,
                       report.warnings.empty() ? kExitOk : kExitPartial);
}

int Cli::answer_with(const Report &report, int status) const {
    for (const auto &w : report.warnings) warning(w);
    // With quiet set, the status is the only sign of a partial answer, since warning() prints
    // nothing either.
    if (quiet) return status;
    if (json)
        print_json(stdout, report, json_short);
    else
        print_human(stdout, report, legend);
    return status;
}

int Cli::error(const char *kind, const std::string &message, bool has_code,
               uint32_t code, int status) const {
    std::string line = message;
    if (has_code) {
        // "0x", eight digits and the terminator need 11 bytes; code 5 gives 0x00000005.
        char hex[16];
        snprintf(hex, sizeof hex, "0x%08X", code);
        line +=
            ": " + result_name(code) + " (" + hex + "): " + result_text(code);
    }
    fprintf(stderr, "swmgmt: %s\n", table_text(line).text.c_str());
    // JSON gets the bare message, with the code passed separately; quiet drops this document but
    // not the stderr line above.
    if (json && !quiet)
        print_json_error(stdout, command, kind, message, has_code, code,
                         json_short);
    return status;
}

int Cli::usage_error(const std::string &message) const {
    return error("usage", message, false, 0, kExitUsage);
}

int Cli::result_error(const std::string &what, uint32_t code) const {
    return error("result", what, true, code, kExitFailed);
}

int Cli::failure(const std::string &message) const {
    return error("failure", message, false, 0, kExitFailed);
}

int Cli::no_such_archive(const std::string &message) const {
    return error("no-such-archive", message, false, 0, kExitNoSuchArchive);
}

int Cli::ambiguous(const std::string &message) const {
    return error("ambiguous", message, false, 0, kExitAmbiguous);
}

void Cli::warning(const std::string &message) const {
    if (!quiet)
        fprintf(stderr, "swmgmt: warning: %s\n",
                table_text(message).text.c_str());
}

void Cli::note(const std::string &message) const {
    // Unlike warning(), this prints even when quiet.
    fprintf(stderr, "swmgmt: %s\n", table_text(message).text.c_str());
}

}  // namespace swmgmt
