// write-fabric-status: refuses what it cannot take whole, naming the line
// and field; what it accepts, swmgmt shows.

#include "swmgmt_harness.h"

namespace {

using namespace swmgmt_harness;

// write-fabric-status refuses what it cannot take whole, naming the line
// and field, and reads WWNs as swmgmt reads them.
TEST(WriteFabricStatus, RefusesWhatItCannotTakeWhole) {
    struct Case {
        std::string description;
        std::string expected;  // in the message; "" when it must succeed
    };
    const std::vector<Case> cases = {
        {"# a comment\n" + std::string("20:00:00:0d:ec:00:00:01 - 0 0 0 ") +
             std::string(1100, 'x') + "\n",
         ":2: longer than 1023 bytes"},
        {"\n\n20:00:00:0d:ec:00:00:01 - 0 0 0 \"bad" + std::string(1, '\0') +
             "quote\"\n",
         ":3: REASON '\"bad\\x00quote\"': holds a NUL byte"},
        {"20:00:00:0d:ec:00:00:01 - 0 x 0\n",
         ":1: SYSERR 'x': not an unsigned"},
        {"20:00:00:0d:ec:00:00:01 - zz 0 0\n", ":1: REASON-CODE 'zz': not a"},
        {"20:00:00:0d:ec:00:00:01 - 0 0\n", ":1: INVALID '': missing"},
        {"20:00:00:0d:ec:00:01 - 0 0 0\n", ":1: WWN '20:00:00:0d:ec:00:01'"},
        {"20:00:00:0d:ec:00:00:01 10.0.0.256 0 0 0\n", ":1: IP '10.0.0.256'"},
        {"20:00:00:0d:ec:00:00:01 - 0 0 0 \"open\n", ":1: REASON '\"open'"},
        {"0x2000000dec000001 10.1.2.3 -5 0x801E001C 0 \"in \"quotes\"\"\r\n",
         ""},
    };
    fs::create_directories("/tmp/cases");
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const std::string in = "/tmp/cases/fabric" + std::to_string(i) + ".txt";
        const std::string out =
            "/tmp/cases/fabric" + std::to_string(i) + ".bin";
        testing_support::write_file(in.c_str(), c.description);
        Outcome r = run({{in, out},
                         "",
                         Stdout::kPipe,
                         false,
                         "tools/write-fabric-status/write-fabric-status"});
        // An accepted case leaves its .bin in place for the check after the loop.
        if (c.expected.empty()) {
            EXPECT_EQ(r.status, 0) << i << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 1) << i;
        EXPECT_EQ(lines_of(r.err), 1u) << i << r.err;
        // The input's path comes directly before the expected text, so the message must read as
        // path, line, then field.
        EXPECT_NE(r.err.find(in + c.expected), std::string::npos)
            << i << ": " << r.err;
        EXPECT_FALSE(fs::exists(out)) << i << ": nothing written";
    }
    // The accepted line, as swmgmt shows it.
    ASSERT_EQ(rename("/mnt/pss/fabric_copy_r_s_status", "/mnt/pss/saved"), 0);
    // The sample file has just been renamed away: copy_file fails if its destination exists.
    fs::copy_file("/tmp/cases/fabric8.bin", "/mnt/pss/fabric_copy_r_s_status");
    json j = document(swmgmt({"--json", "fabric-status", "-w", kLocalWwn}));
    // Put the sample back before checking the rows, because a failed ASSERT returns at once and
    // would leave the copy in place for later tests. The rename replaces the copy.
    ASSERT_EQ(rename("/mnt/pss/saved", "/mnt/pss/fabric_copy_r_s_status"), 0);
    ASSERT_EQ(j["rows"].size(), 2u);
    // The line gave this WWN as 0x2000000dec000001, so the hex and colon forms must read as the
    // same value.
    EXPECT_EQ(j["rows"][0]["wwn"], "20:00:00:0d:ec:00:00:01");
    EXPECT_EQ(j["rows"][0]["ip"], "10.1.2.3");
    EXPECT_EQ(j["rows"][0]["reason_code"], -5);
    EXPECT_EQ(j["rows"][0]["syserr"]["name"], "ERRNO_ENOSPC");
    // Only the outer pair of quotes is removed; the inner pair stays, and the carriage return
    // before the newline is not part of the reason.
    EXPECT_EQ(j["rows"][0]["reason"], "in \"quotes\"");
}

}  // namespace
