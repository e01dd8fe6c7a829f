// The options the subagent and the module loaded into snmpd take alike,
// checked alike: the subagent reads them from its command line, the module
// from snmpd's environment (module/swmgmt_module.cpp names the variables).
#pragma once

#include <string>

#include "mib_registration.h"

namespace CLI {
class App;
}

namespace agentx {

// -w/--local-wwn, read into text (required).
void add_local_wwn_option(CLI::App &app, std::string &text);
// --poll-interval and --notify-limit.
void add_notify_options(CLI::App &app, NotifyOptions &o);

// --analyser, --signature-cache and --symbols: the archives' signatures.
void add_signature_options(CLI::App &app, SignatureServing &o);

// After parsing: the local WWN read from text into o, and the platform
// readied; "" or the usage error's message.
std::string finish_options(const std::string &wwn_text, MibOptions &o);

}  // namespace agentx
