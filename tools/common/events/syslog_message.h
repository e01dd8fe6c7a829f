// RFC 5424 syslog messages of the front ends' events:
//   <PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID MSGID [SD-ID PARAM="VALUE"...]
// with the structured data under swmgmt's SD-ID (swmgmt@32473, the
// enterprise number of the MIB) and no free-form MSG.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace front_end::syslog {

inline constexpr char kSdId[] = "swmgmt@32473";
inline constexpr int kFacilityDaemon = 3;

enum class Severity { kError = 3, kWarning = 4, kNotice = 5, kInfo = 6 };

struct Message {
    int facility = kFacilityDaemon;
    Severity severity = Severity::kNotice;
    std::string timestamp;  // RFC 3339 text, e.g. 2026-11-05T06:30:00Z
    std::string hostname;   // "" sends the NILVALUE
    std::string app_name = "swmgmt";
    std::string procid;
    std::string msgid;
    // PARAM-NAME, PARAM-VALUE (any bytes: made valid UTF-8 and escaped).
    std::vector<std::pair<std::string, std::string>> params;
};

// A PARAM-VALUE as RFC 5424 writes it between its quotes: valid UTF-8 (the
// safe-text rule: an invalid byte becomes U+FFFD) with '"', '\' and ']'
// escaped by a backslash.
std::string param_value(std::string_view bytes);

// A header field: printable US-ASCII (33 to 126) of at most max bytes, any
// other byte written as '?'; the NILVALUE "-" for an empty field.
std::string header_field(std::string_view text, size_t max);

// The whole message, without a trailing line end.
std::string format(const Message &m);

}  // namespace front_end::syslog
