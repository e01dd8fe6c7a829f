#include "common/events/syslog_message.h"

#include "common/safe_text.h"

namespace front_end::syslog {

std::string param_value(std::string_view bytes) {
    const std::string text = valid_utf8(bytes);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '"' || c == '\\' || c == ']') out += '\\';
        out += c;
    }
    return out;
}

std::string header_field(std::string_view text, size_t max) {
    if (text.empty()) return "-";
    std::string out(text.substr(0, max));
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 33 ||
            static_cast<unsigned char>(c) > 126)
            c = '?';
    return out;
}

std::string format(const Message &m) {
    // The lengths are RFC 5424's limits of each header field.
    // Appended in steps: g++ 12 at -O3 takes "<" + to_string(...) for an
    // overlapping copy (-Wrestrict).
    std::string out = "<";
    out += std::to_string(m.facility * 8 + static_cast<int>(m.severity));
    out += ">1 " + header_field(m.timestamp, 32) + ' ' +
           header_field(m.hostname, 255) + ' ' + header_field(m.app_name, 48) +
           ' ' + header_field(m.procid, 128) + ' ' + header_field(m.msgid, 32) +
           " [" + kSdId;
    for (const auto &[name, value] : m.params)
        out += ' ' + name + "=\"" + param_value(value) + '"';
    out += ']';
    return out;
}

}  // namespace front_end::syslog
