/*
 * Adds the options to a CLI11 app and, after parsing, turns the WWN text into a number and readies
 * the platform. CLI11 checks the numeric ranges while it parses; the WWN stays plain text until
 * finish_options runs.
 */
#include "mib_options.h"

#include <CLI/CLI.hpp>

#include "platform_seam.h"
#include "toolbox/wwn.h"

namespace agentx {

void add_local_wwn_option(CLI::App &app, std::string &text) {
    app.add_option("-w,--local-wwn", text,
                   "this switch's WWN (20:00:00:0d:ec:01:02:03 or 0x...)")
        ->required()
        ->type_name("WWN");
}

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

std::string finish_options(const std::string &wwn_text, MibOptions &o) {
    // Text that parses to 0 is refused as well, so the default of local_wwn cannot pass for a
    // configured WWN.
    if (!sysmgrcmi::parse_wwn(wwn_text, o.local_wwn) || o.local_wwn == 0)
        return "--local-wwn '" + wwn_text +
               "' is not a WWN (like 20:00:00:0d:ec:01:02:03)";
    return front_end::seam::prepare();
}

}  // namespace agentx
