/*
 * Turns the text of a description into SwitchAnswer entries, one for each line that is neither
 * blank nor a comment. parse_description cuts the text into lines, handles line endings, the
 * length limit and skipped lines, and hands the rest to parse_line. That walks the line with a
 * LineParser, whose position moves forward field by field, so the fields must be taken in file
 * order and the reason last. The first problem stops everything: a message led by the line number
 * goes into the caller's error string and false travels back up.
 */
#include "description.h"

#include <arpa/inet.h>

#include <cstring>

#include "sysmgrcmi/platform/ip_address.h"
#include "toolbox/number.h"
#include "toolbox/wwn.h"

namespace write_fabric_status {
namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// A field's value as shown in a message: cut, and bytes outside printable
// ASCII as \xNN, so that a message is one line of plain text.
std::string shown(const std::string &value) {
    // Works on unsigned bytes, so that values from 0x80 up compare as large numbers even where
    // char is signed. A tab comes out as \x09, and 70 plain characters come out as the first 64
    // followed by "...".
    std::string out;
    for (size_t i = 0; i < value.size() && i < 64; ++i) {
        auto c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (value.size() > 64) out += "...";
    return out;
}

bool encode_ip(const std::string &text, uint8_t ip[IPADDR_RECORD_SIZE]) {
    memset(ip, 0, IPADDR_RECORD_SIZE);
    if (text == "-") return true;
    if (inet_pton(AF_INET, text.c_str(), ip + IPADDR_ADDRESS_OFFSET) == 1) {
        ip[IPADDR_FAMILY_OFFSET] = IPADDR_FAMILY_V4;
        return true;
    }
    if (inet_pton(AF_INET6, text.c_str(), ip + IPADDR_ADDRESS_OFFSET) == 1) {
        ip[IPADDR_FAMILY_OFFSET] = IPADDR_FAMILY_V6;
        return true;
    }
    return false;
}

// Keeps references to the line and to the error string, so both must outlive the parser.
class LineParser {
public:
    LineParser(const std::string &line, unsigned line_no, std::string &error)
        : line_(line), line_no_(line_no), error_(error) {}

    bool fail(const char *field, const std::string &value, const char *what) {
        error_ = std::to_string(line_no_) + ": " + field + " '" + shown(value) +
                 "': " + what;
        return false;
    }

    // The next blank-separated field; false (with the error) when the line
    // ends first.
    bool field(const char *name, std::string &out) {
        while (at_ < line_.size() && blank(line_[at_])) ++at_;
        size_t start = at_;
        while (at_ < line_.size() && !blank(line_[at_])) ++at_;
        // The position now rests on the blank after the field or at the end of the line, which is
        // where the next call or reason() carries on.
        out = line_.substr(start, at_ - start);
        if (out.empty())
            return fail(name, out,
                        "missing (expected WWN IP REASON-CODE SYSERR INVALID "
                        "[REASON])");
        // The number and address parsers come later; inet_pton takes a C string and would see only
        // the part before a NUL, so such a field is refused here.
        if (out.find('\0') != std::string::npos)
            return fail(name, out, "holds a NUL byte");
        return true;
    }

    // Takes all that is left of the line, inner blanks included, and trims only the two ends. Call
    // it after the last field(), since it starts at the current position and does not move it.
    bool reason(std::string &out) {
        std::string s = line_.substr(at_);
        size_t b = 0;
        while (b < s.size() && blank(s[b])) ++b;
        size_t e = s.size();
        while (e > b && blank(s[e - 1])) --e;
        s = s.substr(b, e - b);
        // field() checks only the text it cuts out, so the rest of the line needs its own check.
        // The writer passes reasons on as C strings, which end at the first NUL.
        if (s.find('\0') != std::string::npos)
            return fail("REASON", s, "holds a NUL byte");
        // Tested before the quotes are removed, so a quoted "-" is kept as a reason of one dash,
        // while a bare one means none.
        if (s == "-" || s.empty()) {
            out.clear();
            return true;
        }
        if (s.front() == '"') {
            // The size test matters for a lone quote, which is both first and last character. Only
            // the outer pair is removed, and quotes inside the text stay as they are.
            if (s.size() < 2 || s.back() != '"')
                return fail("REASON", s, "opening quote without a closing one");
            out = s.substr(1, s.size() - 2);
            return true;
        }
        out = s;
        return true;
    }

private:
    const std::string &line_;
    unsigned line_no_;
    std::string &error_;
    size_t at_ = 0;
};

bool parse_line(const std::string &line, unsigned line_no, SwitchAnswer &s,
                std::string &error) {
    // Each field is converted as soon as it is read, so the message names the leftmost bad field.
    // On failure s may be partly filled, and the caller drops it.
    LineParser p(line, line_no, error);
    std::string wwn, ip, reason_code, syserr, invalid;
    if (!p.field("WWN", wwn)) return false;
    if (!sysmgrcmi::parse_wwn(wwn, s.wwn))
        return p.fail("WWN", wwn,
                      "not a WWN (20:00:00:0d:ec:01:02:03 or "
                      "0x2000000dec010203)");
    if (!p.field("IP", ip)) return false;
    if (!encode_ip(ip, s.ip_addr))
        return p.fail("IP", ip, "not an IPv4 or IPv6 address or '-'");
    if (!p.field("REASON-CODE", reason_code)) return false;
    if (!sysmgrcmi::parse_i32(reason_code, s.reason_code))
        return p.fail("REASON-CODE", reason_code,
                      "not a signed 32-bit number (decimal or 0x hex)");
    if (!p.field("SYSERR", syserr)) return false;
    if (!sysmgrcmi::parse_u32(syserr, s.syserr))
        return p.fail("SYSERR", syserr,
                      "not an unsigned 32-bit number (decimal or 0x hex)");
    if (!p.field("INVALID", invalid)) return false;
    if (!sysmgrcmi::parse_u32(invalid, s.invalid))
        return p.fail("INVALID", invalid,
                      "not an unsigned 32-bit number (decimal or 0x hex)");
    return p.reason(s.reason);
}

}  // namespace

// Appends to out without clearing it; after a failure it still holds the switches from the lines
// before the bad one.
bool parse_description(const std::string &text, std::vector<SwitchAnswer> &out,
                       std::string &error) {
    unsigned line_no = 0;
    for (size_t at = 0; at < text.size();) {
        ++line_no;
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // Steps past the newline. For "a\n" this gives 2, the size of the text, so a final newline
        // adds no empty line; without one, it lands just beyond the end and the loop stops as
        // well.
        at = end + 1;
        // Accepts CRLF line ends. The carriage return goes before the length check, so it does not
        // count towards the limit.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kMaxLineBytes) {
            error = std::to_string(line_no) + ": longer than " +
                    std::to_string(kMaxLineBytes) + " bytes";
            return false;
        }
        size_t first = 0;
        while (first < line.size() && blank(line[first])) ++first;
        if (first == line.size() || line[first] == '#') {
            // Skipped lines never reach the parser's own NUL checks, so the rule is applied to
            // them here.
            if (line.find('\0') != std::string::npos) {
                error = std::to_string(line_no) + ": holds a NUL byte";
                return false;
            }
            continue;
        }
        SwitchAnswer s{};
        if (!parse_line(line, line_no, s, error)) return false;
        out.push_back(std::move(s));
    }
    return true;
}

}  // namespace write_fabric_status
