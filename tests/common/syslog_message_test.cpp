// swmgmt watch's RFC 5424 messages: the header's fields, the priority from
// facility and severity, and PARAM-VALUEs escaped and made valid UTF-8.

#include "common/events/syslog_message.h"

#include "common/events/event_record.h"

#include <gtest/gtest.h>

namespace {

namespace sl = front_end::syslog;

TEST(SyslogMessage, EscapesParamValuesAsRfc5424Asks) {
    struct Case {
        std::string value, written;
    };
    const std::vector<Case> cases = {
        {"fcdomain", "fcdomain"},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"a]b", "a\\]b"},
        {"[x]", "[x\\]"},
        {"\\\"]", "\\\\\\\"\\]"},
        {"", ""},
        // Valid UTF-8 stays; each invalid byte becomes U+FFFD.
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},
        // Bytes that a syslog line holds as they are.
        {"a b=c\td", "a b=c\td"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sl::param_value(c.value), c.written) << c.value;
}

TEST(SyslogMessage, WritesHeaderAndStructuredData) {
    sl::Message m;
    m.severity = sl::Severity::kWarning;
    m.timestamp = "2026-11-05T06:30:00Z";
    m.hostname = "switch-a";
    m.procid = "4242";
    m.msgid = "core-created";
    m.params = {
        {"event", "core-created"},
        {"module", "1"},
        {"process", "fc\"dom]ain"},
        {"path", "/tmp/switch/cores/core_0x102_fcdomain_log.1377.tar.gz"}};
    EXPECT_EQ(
        sl::format(m),
        "<28>1 2026-11-05T06:30:00Z switch-a swmgmt 4242 core-created "
        "[swmgmt@32473 event=\"core-created\" module=\"1\" "
        "process=\"fc\\\"dom\\]ain\" "
        "path=\"/tmp/switch/cores/core_0x102_fcdomain_log.1377.tar.gz\"]");

    // PRI is facility * 8 + severity; empty header fields are NILVALUEs; a
    // header field holds printable US-ASCII only, cut at its limit.
    struct Case {
        int facility;
        sl::Severity severity;
        std::string hostname, msgid, start;
    };
    const std::vector<Case> cases = {
        {3, sl::Severity::kError, "", "",
         "<27>1 2026-11-05T06:30:00Z - swmgmt 4242 - ["},
        {3, sl::Severity::kNotice, "h", "core-removed",
         "<29>1 2026-11-05T06:30:00Z h swmgmt 4242 core-removed ["},
        {16, sl::Severity::kInfo, "a b\xc3\xa9", "x",
         "<134>1 2026-11-05T06:30:00Z a?b?? swmgmt 4242 x ["},
        {3, sl::Severity::kNotice, "h", std::string(40, 'm'),
         "<29>1 2026-11-05T06:30:00Z h swmgmt 4242 " + std::string(32, 'm') +
             " ["},
    };
    for (const auto &c : cases) {
        m.facility = c.facility;
        m.severity = c.severity;
        m.hostname = c.hostname;
        m.msgid = c.msgid;
        const std::string text = sl::format(m);
        EXPECT_EQ(text.substr(0, c.start.size()), c.start) << text;
    }
}

// cores prune's core-pruned message, as the events name its fields: each
// field in its place, the time taken from the archive's own 64-bit time
// (before 1970, after 2106), the reason as prune gives it.
TEST(SyslogMessage, WritesCorePrunedEventFields) {
    struct Case {
        int64_t taken;
        std::string taken_text;
    };
    const std::vector<Case> cases = {
        {1793860200, "2026-11-05T06:30:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {4294967296, "2106-02-07T06:28:16Z"},
    };
    for (const auto &c : cases) {
        const front_end::events::Event e = front_end::events::core_pruned(
            {2, "fspf", 105, c.taken,
             "/tmp/switch/cores/core_0x202_fspf_log.105.tar.gz", 4096,
             "max-bytes"},
            1793860200);
        EXPECT_EQ(
            sl::format(front_end::events::syslog_message(e)),
            "<29>1 2026-11-05T06:30:00Z - swmgmt - core-pruned "
            "[swmgmt@32473 event=\"core-pruned\" module=\"2\" "
            "process=\"fspf\" pid=\"105\" taken=\"" +
                c.taken_text +
                "\" path=\"/tmp/switch/cores/core_0x202_fspf_log.105.tar.gz\" "
                "size=\"4096\" reason=\"max-bytes\"]")
            << c.taken;
    }
}

}  // namespace
