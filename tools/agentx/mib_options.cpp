/*
 * Declares the shared options on a CLI11 parser and finishes them once it has run. The add
 * functions bind each option to a caller's variable, which must outlive the parsing;
 * finish_options() then turns the WWN's text into a number and readies the platform.
 */
#include "mib_options.h"

#include <CLI/CLI.hpp>

#include "common/common_options.h"
#include "common/platform_seam.h"

namespace agentx {

void add_local_wwn_option(CLI::App &app, std::string &text) {
    front_end::add_local_wwn_option(
        app, text, "this switch's WWN (20:00:00:0d:ec:01:02:03 or 0x...)")
        ->required();
}

// The defaults are whatever o holds on entry, and the help text repeats them by hand, so the two
// must be changed together. A value outside the range is refused during parsing.
void add_notify_options(CLI::App &app, NotifyOptions &o) {
    app.add_option("--poll-interval", o.poll_interval_s,
                   "seconds between polls of the supervisor's state, for "
                   "supStateChanged (default 5)")
        ->check(CLI::Range(1u, 3600u))
        ->type_name("SECONDS");
    app.add_option("--notify-limit", o.limit,
                   "core archive notifications per process per minute, then "
                   "one summary (default 5)")
        ->check(CLI::Range(1u, 1000000u))
        ->type_name("N");
}

void add_signature_options(CLI::App &app, SignatureServing &o) {
    // An empty path is refused, as an empty --switch is.
    const CLI::Validator given(
        [](std::string &v) {
            // A CLI11 validator returns the error's message, and an empty string means the value
            // is accepted.
            return v.empty() ? std::string("an empty path") : std::string();
        },
        "", "");
    app.add_option("--analyser", o.analyser,
                   "swmgmt's path, run as PROGRAM __analyse to analyse each "
                   "core archive in a bounded helper process, for "
                   "coreSignature and coreSignatureTable (default: none, no "
                   "signature served)")
        ->check(given)
        ->type_name("PROGRAM");
    app.add_option("--signature-cache", o.options.cache,
                   "the signature cache's file (default: as swmgmt's, under "
                   "$XDG_CACHE_HOME or $HOME)")
        ->check(given)
        ->type_name("FILE");
    app.add_option("--symbols", o.options.symbols,
                   "a build-id store for the top frames' names")
        ->check(given)
        ->type_name("DIR");
}

// The WWN is read first, so a bad one is reported before the platform is touched. o.local_wwn is
// for use only when the result is empty.
std::string finish_options(const std::string &wwn_text, MibOptions &o) {
    if (std::string error = front_end::read_local_wwn(wwn_text, o.local_wwn);
        !error.empty())
        return error;
    return front_end::seam::prepare();
}

}  // namespace agentx
