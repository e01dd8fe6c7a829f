// Writes a fabric status file from a text description, as the switch's copy
// component would: header, 44-byte status records, and the failure reasons
// as a strings table.

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim_handles.h"
#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/ip_address.h"
#include "sysmgrcmi/platform/wire.h"
#include "sysmgrsim.h"

using sysmgrcmi::store_be32;
using sysmgrcmi::store_be64;

namespace {

// Turns a line-based text description into one big-endian binary file. Each line that is not blank
// or a comment becomes a Switch, which holds the encoded record and the reason text until the
// whole input has been read. Only then are the sizes known, so header, records and strings table
// are laid out in one buffer and written with a single call. Record i and string i belong to the
// same switch by position alone. The first bad line ends the run before the output is opened, so
// an existing output file is then left untouched.
struct Switch {
    uint8_t record[FSCM_RECORD_SIZE];
    std::string reason;
};

uint32_t fail(char *error, size_t error_len, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// Returns the error code as well as formatting the text, so a caller can leave with one return
// statement. The text is skipped when error is null or has no room.
uint32_t fail(char *error, size_t error_len, const char *format, ...) {
    if (error != nullptr && error_len > 0) {
        va_list args;
        va_start(args, format);
        (void)vsnprintf(error, error_len, format, args);
        va_end(args);
    }
    return SIM_ERR_DESCRIPTION;
}

// Takes exactly eight colon-separated pairs of hex digits, most significant first:
// "20:00:00:00:00:00:00:01" gives 0x2000000000000001. On failure out keeps its old value.
bool parse_wwn(const char *text, uint64_t &out) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        char *end = nullptr;
        // strtoul would accept a leading space or sign, so " 1" or "+1" would otherwise pass as a
        // two-character group.
        if (!isxdigit(static_cast<unsigned char>(text[0]))) return false;
        unsigned long byte = strtoul(text, &end, 16);
        // Requiring end at text + 2 refuses one-digit and three-digit groups. The last group must
        // be followed by the NUL, which refuses trailing text.
        if (byte > 0xFF || end != text + 2 || *end != (i < 7 ? ':' : '\0'))
            return false;
        v = (v << 8) | byte;
        text = end + 1;
    }
    out = v;
    return true;
}

// Base 0 takes decimal, 0x hex and octal with a leading 0, so "010" is 8. The whole text must be a
// number from lo to hi; out is set only on success.
bool parse_number(const char *text, long long lo, long long hi,
                  long long &out) {
    // strtoll reports overflow through errno but does not clear it on success, so an old value
    // would make a good number fail.
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool encode_ip(const char *text, uint8_t ip[IPADDR_RECORD_SIZE]) {
    memset(ip, 0, IPADDR_RECORD_SIZE);
    if (strcmp(text, "-") == 0) return true;
    if (inet_pton(AF_INET, text, ip + 4) == 1) {
        ip[0] = IPADDR_FAMILY_V4;
        return true;
    }
    if (inet_pton(AF_INET6, text, ip + 4) == 1) {
        ip[0] = IPADDR_FAMILY_V6;
        return true;
    }
    return false;
}

// The reason text: "-" for none, a double-quoted text, or the rest of the
// line.
std::string reason_of(const char *rest) {
    while (*rest == ' ' || *rest == '\t') ++rest;
    std::string s(rest);
    while (!s.empty() &&
           (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    if (s == "-") return "";
    // The size check keeps a lone quote from counting as both ends. Since "-" was tested before
    // the quotes come off, a quoted dash is kept as a real reason text.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

}  // namespace

extern "C" uint32_t sim_write_fabric_status(const char *description,
                                            const char *out_path, char *error,
                                            size_t error_len) {
    sysmgrsim::FilePtr in(fopen(description, "re"));
    if (!in)
        return fail(error, error_len, "%s: %s", description, strerror(errno));
    std::vector<Switch> switches;
    char line[1024];
    for (unsigned line_no = 1; fgets(line, sizeof line, in.get()) != nullptr;
         ++line_no) {
        char *p = line;
        while (*p == ' ' || *p == '\t') ++p;
        // Skipped lines still go through the loop's increment, so line numbers in messages match
        // the text file.
        if (*p == '#' || *p == '\n' || *p == '\r' || *p == '\0') continue;
        char wwn[32], ip[64], reason_code[32], syserr[32], invalid[32];
        int consumed = 0;
        // Each width is one less than its buffer, leaving room for the NUL. %n is not counted in
        // the result, so 5 means that all fields were read and that consumed marks where the
        // reason begins.
        if (sscanf(p, "%31s %63s %31s %31s %31s%n", wwn, ip, reason_code,
                   syserr, invalid, &consumed) != 5)
            return fail(
                error, error_len,
                "%s:%u: expected WWN IP REASON-CODE SYSERR INVALID [REASON]",
                description, line_no);
        // The braces zero the record, so any byte that no field below fills is written as zero.
        Switch s{};
        uint64_t wwn_value = 0;
        long long code = 0, err = 0, inv = 0;
        if (!parse_wwn(wwn, wwn_value))
            return fail(error, error_len, "%s:%u: bad WWN '%s'", description,
                        line_no, wwn);
        if (!encode_ip(ip, s.record + FSCM_RECORD_IP_ADDR_OFFSET))
            return fail(error, error_len, "%s:%u: bad IP address '%s'",
                        description, line_no, ip);
        // Only the reason code is signed. Its cast to uint32_t keeps the bit pattern, so -1 is
        // stored as 0xFFFFFFFF.
        if (!parse_number(reason_code, INT32_MIN, INT32_MAX, code) ||
            !parse_number(syserr, 0, UINT32_MAX, err) ||
            !parse_number(invalid, 0, UINT32_MAX, inv))
            return fail(error, error_len, "%s:%u: bad number", description,
                        line_no);
        store_be64(s.record, FSCM_RECORD_WWN_OFFSET, wwn_value);
        store_be32(s.record, FSCM_RECORD_REASON_CODE_OFFSET,
                   static_cast<uint32_t>(code));
        store_be32(s.record, FSCM_RECORD_SYSERR_OFFSET,
                   static_cast<uint32_t>(err));
        store_be32(s.record, FSCM_RECORD_INVALID_OFFSET,
                   static_cast<uint32_t>(inv));
        s.reason = reason_of(p + consumed);
        switches.push_back(std::move(s));
    }

    std::vector<const char *> reasons;
    // These pointers refer to the strings inside switches, so that vector must not grow or change
    // until the table is built.
    for (const auto &s : switches) reasons.push_back(s.reason.c_str());
    auto n = static_cast<uint32_t>(switches.size());
    uint32_t strings_size = sysmgr_strings_size(reasons.data(), n);
    // The strings table directly follows the records: with 44-byte records and two switches it
    // starts 88 bytes after the header.
    std::vector<uint8_t> file(FSCM_HEADER_SIZE + size_t{FSCM_RECORD_SIZE} * n +
                              strings_size);
    store_be32(file.data(), FSCM_HEADER_MAGIC_OFFSET, FSCM_MAGIC);
    store_be32(file.data(), FSCM_HEADER_VERSION_OFFSET, FSCM_NEWEST_VERSION);
    store_be32(file.data(), FSCM_HEADER_ARRAY_OFFSET_OFFSET, FSCM_HEADER_SIZE);
    store_be32(file.data(), FSCM_HEADER_END_OFFSET_OFFSET,
               static_cast<uint32_t>(file.size()));
    store_be32(file.data(), FSCM_HEADER_COUNT_OFFSET, n);
    for (uint32_t i = 0; i < n; ++i)
        memcpy(file.data() + FSCM_HEADER_SIZE + size_t{FSCM_RECORD_SIZE} * i,
               switches[i].record, FSCM_RECORD_SIZE);
    if (sysmgr_strings_build(
            file.data() + FSCM_HEADER_SIZE + size_t{FSCM_RECORD_SIZE} * n,
            strings_size, reasons.data(), n) != 0)
        return fail(error, error_len, "cannot lay out the reasons");

    int fd = open(out_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(error, error_len, "%s: %s", out_path, strerror(errno));
    ssize_t written = write(fd, file.data(), file.size());
    // Saved at once because close may overwrite errno.
    int saved = errno;
    // Some write errors only show up at close, so a failed close counts as a failed write. If
    // write itself failed, its own errno is kept.
    if (close(fd) != 0 && written >= 0) saved = errno, written = -1;
    if (written != static_cast<ssize_t>(file.size()))
        return fail(error, error_len, "%s: %s", out_path,
                    written < 0 ? strerror(saved) : "short write");
    return 0;
}
