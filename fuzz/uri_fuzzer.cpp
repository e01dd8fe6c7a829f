// URIs through the platform's URI parser and sysmgrcmi_core_uri_to_path.
// The input is the URI's text (up to its first NUL).  The parser's parts
// and result are predicted from its documented grammar; the resolution's
// result and path from the documented steps over a fixed core directory.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/archive_names.h"
#include "fuzz_support.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/strings_table.h"
#include "sysmgrcmi/platform/uri_parser.h"
#include "sysmgrcmi/platform/wire.h"
#include "sysmgrsim.h"

using fuzz_support::long32;

namespace {

constexpr char kDir[] = "/tmp/core";
constexpr uint32_t kBufferSize = URIPARSE_BUFFER_SIZE;
// The parts' strings table: its slots after the buffer's two words, the
// sim's 16 bytes of header and 4 per slot, then 5 bytes and the text per
// part.
constexpr size_t kTableRoom = URIPARSE_BUFFER_SIZE - URIPARSE_TABLE_OFFSET -
                              SYSMGR_STRINGS_HEADER -
                              4 * URIPARSE_TABLE_STRINGS;

const char *const kArchives[] = {
    "c_0x102_alpha_log.1234.tar.gz",     "c_0x202_alpha_log.1234.tar.gz",
    "c_0x102_beta_log.12.tar.gz",        "c_0x102_beta_log.123.tar.gz",
    "z_0x10_gamma_log.77.tar.gz",        "c_0x1A05_delta_log.5.tar.gz",
    "c_0x1a05_delta_log.6.tar.gz",       "c_0x102_alpha_log.99.tar.gz.done",
    "c_0x302_eps_log.4294967295.tar.gz", "nounderscore.1234.tar.gz",
    "c_0xFF02_zeta_log.0.tar.gz",        "c_0x102_alpha_log.42",
};

struct Parts {
    uint32_t result;
    std::string scheme, host, path;
};

bool valid_scheme(const std::string &s) {
    auto alpha = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    if (s.empty() || !alpha(s[0])) return false;
    return std::all_of(s.begin() + 1, s.end(), [&](char c) {
        return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    });
}

// scheme://host/path[?query][#fragment], the path without its leading '/'.
Parts expected_parse(const std::string &uri) {
    Parts p{};
    for (unsigned char c : uri)
        if (c <= ' ' || c == 0x7F) return {SIM_ERR_URI_MALFORMED, {}, {}, {}};
    const size_t sep = uri.find("://");
    if (sep == std::string::npos || !valid_scheme(uri.substr(0, sep)))
        return {SIM_ERR_URI_MALFORMED, {}, {}, {}};
    p.scheme = uri.substr(0, sep);
    const std::string rest = uri.substr(sep + 3);
    const size_t host_end = std::min(rest.find_first_of("/?#"), rest.size());
    p.host = rest.substr(0, host_end);
    if (host_end < rest.size() && rest[host_end] == '/') {
        const std::string tail = rest.substr(host_end + 1);
        p.path =
            tail.substr(0, std::min(tail.find_first_of("?#"), tail.size()));
    }
    const size_t needed = 15 + p.scheme.size() + p.host.size() + p.path.size();
    p.result = needed > kTableRoom ? SIM_ERR_URI_TOO_LONG : 0;
    return p;
}

uint32_t expected_resolution(const Parts &p, std::string &path) {
    if (p.result != 0) return p.result;
    if (p.scheme != "core") return SYSMGRCMI_ERR_BAD_URI_SCHEME;
    // A module and a pid: host and path each begin with a decimal digit.
    auto digit_first = [](const std::string &t) {
        return !t.empty() && t[0] >= '0' && t[0] <= '9';
    };
    if (!digit_first(p.host) || !digit_first(p.path))
        return SYSMGRCMI_ERR_INVALID_ARG;
    const int32_t module = long32(p.host.c_str(), 10);
    const int32_t pid = long32(p.path.c_str(), 0);
    char pattern[16], prefix[16];
    snprintf(pattern, sizeof pattern, "%u", static_cast<uint32_t>(pid));
    snprintf(prefix, sizeof prefix, "0x%X", static_cast<uint32_t>(module));
    const std::string cut = fuzz_support::cut_prefix(prefix);
    std::vector<std::string> matches;
    for (const char *n : kArchives)
        if (fuzz_support::select_name(n, pattern, cut.c_str()))
            matches.emplace_back(n);
    if (matches.empty()) return SYSMGRCMI_ERR_NOT_FOUND;
    path = std::string(kDir) + "/" +
           *std::min_element(matches.begin(), matches.end());
    return matches.size() == 1 ? 0 : SYSMGRCMI_ERR_MULTIPLE_MATCHES;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_support::enter_sandbox_or_die();
    FUZZ_CHECK(mkdir(kDir, 0755) == 0);
    for (const char *n : kArchives)
        fuzz_support::write_bytes((std::string(kDir) + "/" + n).c_str(), "", 0);
    sim_reset();
    sim_set_directory(6, kDir);
    // The kept listing's watch, made once here: no input's call opens more.
    const char *path = nullptr;
    (void)sysmgrcmi_core_uri_to_path(1, "core://1/1", &path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data),
                           strnlen(reinterpret_cast<const char *>(data), size));
    // A heap copy of exactly the text's size, so that a read past its NUL
    // is caught.
    std::vector<char> uri(text.begin(), text.end());
    uri.push_back('\0');
    uri.shrink_to_fit();
    const Parts expected = expected_parse(text);

    // The parser on a buffer of the library's size, prepared as the
    // library prepares it.
    std::vector<uint8_t> buf(kBufferSize);
    sysmgrcmi::store_be32(buf.data(), 0, URIPARSE_BUFFER_TAG);
    sysmgrcmi::store_be32(buf.data(), 4, kBufferSize);
    FUZZ_CHECK(sysmgr_strings_init(buf.data() + URIPARSE_TABLE_OFFSET,
                                   URIPARSE_TABLE_STRINGS,
                                   kBufferSize - URIPARSE_TABLE_OFFSET) == 0);
    const uint32_t parsed =
        uriparse_parse(uri.data(), buf.data(), URIPARSE_FLAG_PATH_NO_SLASH);
    FUZZ_CHECK(parsed == expected.result);
    if (parsed == 0) {
        FUZZ_CHECK(uriparse_scheme_get(buf.data()) == expected.scheme);
        FUZZ_CHECK(uriparse_host_get(buf.data()) == expected.host);
        FUZZ_CHECK(uriparse_path_get(buf.data()) == expected.path);
    }

    const size_t fds = fuzz_support::open_fd_count();
    std::string expected_path;
    const uint32_t want = expected_resolution(expected, expected_path);
    const char *path = "untouched";
    const uint32_t got = sysmgrcmi_core_uri_to_path(1, uri.data(), &path);
    FUZZ_CHECK(got == want);
    if (got == 0 || got == SYSMGRCMI_ERR_MULTIPLE_MATCHES)
        FUZZ_CHECK(path == expected_path);
    else
        FUZZ_CHECK(strcmp(path, "untouched") == 0);
    FUZZ_CHECK(fuzz_support::open_fd_count() == fds);
    return 0;
}
