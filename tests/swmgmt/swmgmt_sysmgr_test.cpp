// swmgmt's system-manager commands on the sample switch: dir, supervisor,
// switchover.

#include "swmgmt_harness.h"

namespace {

using namespace swmgmt_harness;

// ---- The system manager's answers ------------------------------------

TEST(Swmgmt, DirectorySupervisorAndSwitchover) {
    Outcome r = swmgmt({"dir", "6"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("/tmp/switch/cores"), std::string::npos) << r.out;
    json j = document(swmgmt({"--json", "dir", "8"}));
    EXPECT_EQ(j["path"], "/mnt/startup-cfg");
    EXPECT_EQ(j["warnings"], json::array());
    // An id the command cannot answer exits with status 1 and exactly one line on standard error.
    r = swmgmt({"dir", "40"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.err), 1u) << r.err;

    // Here -j follows the command, where the calls above put --json before it; both forms must
    // give JSON.
    j = document(swmgmt({"supervisor", "-j"}));
    EXPECT_EQ(j["state"], 5);
    EXPECT_EQ(j["redundancy_mode"], 3);
    EXPECT_EQ(j["peer_state"], 6);
    EXPECT_EQ(j["state_name"], "active");
    EXPECT_EQ(j["peer_state_name"], "standby");
    r = swmgmt({"supervisor"});
    // Values start in one column: state_name is 10 characters plus 7 spaces, peer_state_name 15
    // plus 2. The value is part of the search because state_name also ends the peer's key.
    EXPECT_NE(r.out.find("state_name       active\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("peer_state_name  standby\n"), std::string::npos)
        << r.out;
    // The second argument is in hex, so this call also covers that form.
    j = document(swmgmt({"--json", "switchover", "1", "0x10"}));
    EXPECT_EQ(j["syserr"]["number"], 0);
    EXPECT_EQ(j["syserr"]["name"], "SUCCESS");
    EXPECT_EQ(j["syserr"]["text"], "success");
}

}  // namespace
