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
    if (std::string error = front_end::read_local_wwn(wwn_text, o.local_wwn);
        !error.empty())
        return error;
    return front_end::seam::prepare();
}

}  // namespace agentx
