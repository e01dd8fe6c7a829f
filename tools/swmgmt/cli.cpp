#include "cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "result_names.h"
#include "sysmgrcmi/platform/result_text.h"

namespace swmgmt {

int Cli::answer(const Report &report) const {
    if (json)
        print_json(stdout, report);
    else
        print_human(stdout, report);
    return kExitOk;
}

int Cli::usage_error(const std::string &message) const {
    fprintf(stderr, "swmgmt: %s\n", message.c_str());
    if (json)
        printf("{\"error\": {\"kind\": \"usage\", \"message\": %s}}\n",
               json_string(message).c_str());
    return kExitUsage;
}

int Cli::result_error(const std::string &what, uint32_t code) const {
    const std::string name = result_name(code);
    const char *text = syserr2str(code);
    fprintf(stderr, "swmgmt: %s: %s (0x%08X): %s\n", what.c_str(), name.c_str(),
            code, text);
    if (json)
        printf(
            "{\"error\": {\"kind\": \"result\", \"message\": %s, \"code\": %u, "
            "\"name\": %s, \"text\": %s}}\n",
            json_string(what).c_str(), code, json_string(name).c_str(),
            json_string(text).c_str());
    return kExitFailed;
}

int Cli::failure(const std::string &message) const {
    fprintf(stderr, "swmgmt: %s\n", message.c_str());
    if (json)
        printf("{\"error\": {\"kind\": \"failure\", \"message\": %s}}\n",
               json_string(message).c_str());
    return kExitFailed;
}

bool parse_u32(const std::string &text, uint32_t &out) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    bool hex =
        text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    errno = 0;
    char *end = nullptr;
    unsigned long long v = strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || v > UINT32_MAX) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool parse_i32(const std::string &text, int32_t &out) {
    if (!text.empty() && text[0] == '-') {
        uint32_t magnitude = 0;
        if (!parse_u32(text.substr(1), magnitude) || magnitude > 0x80000000u)
            return false;
        out = static_cast<int32_t>(0u - magnitude);
        return true;
    }
    uint32_t v = 0;
    if (!parse_u32(text, v) || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parse_wwn(const std::string &text, uint64_t &out) {
    uint64_t v = 0;
    if (text.size() == 23) {
        for (size_t i = 0; i < 8; ++i) {
            int hi = hex_digit(text[3 * i]), lo = hex_digit(text[3 * i + 1]);
            if (hi < 0 || lo < 0 || (i < 7 && text[3 * i + 2] != ':'))
                return false;
            v = (v << 8) | static_cast<uint64_t>(hi * 16 + lo);
        }
        out = v;
        return true;
    }
    if (text.size() < 3 || text.size() > 18 || text[0] != '0' ||
        (text[1] != 'x' && text[1] != 'X'))
        return false;
    for (size_t i = 2; i < text.size(); ++i) {
        int d = hex_digit(text[i]);
        if (d < 0) return false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    out = v;
    return true;
}

std::string format_wwn(uint64_t wwn) {
    char buf[24];
    snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x",
             static_cast<unsigned>(wwn >> 56) & 0xFF,
             static_cast<unsigned>(wwn >> 48) & 0xFF,
             static_cast<unsigned>(wwn >> 40) & 0xFF,
             static_cast<unsigned>(wwn >> 32) & 0xFF,
             static_cast<unsigned>(wwn >> 24) & 0xFF,
             static_cast<unsigned>(wwn >> 16) & 0xFF,
             static_cast<unsigned>(wwn >> 8) & 0xFF,
             static_cast<unsigned>(wwn) & 0xFF);
    return buf;
}

}  // namespace swmgmt
