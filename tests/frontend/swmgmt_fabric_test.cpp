// swmgmt fabric-status: WWN order with the local switch at its place, a
// status file it cannot load (a warning beside the local row), a failed
// question, and status files dated after 2038.

#include "swmgmt_harness.h"

namespace {

using namespace swmgmt_harness;

// ---- Failures told apart from empty results ------------------------------

TEST_F(FabricFile, UnloadableFileIsAWarningBesideTheLocalRow) {
    struct Case {
        const char *what;
        // Returns void, as gtest's fatal assertions require; an ASSERT inside it ends only that
        // lambda, not the test.
        std::function<void()> make;
        bool warned;
    };
    const char *path = testing_support::kFabricStatusPath;
    const std::vector<Case> cases = {
        {"absent", [] {}, false},
        {"random bytes",
         [&] {
             // Computed rather than drawn at random, so each run writes the same 300 bytes: 11,
             // 48, 85 and so on, wrapping at 256 (i = 7 gives 270, stored as 14).
             std::string junk;
             for (int i = 0; i < 300; ++i)
                 junk += static_cast<char>((i * 37 + 11) & 0xFF);
             testing_support::write_file(path, junk);
         },
         true},
        {"a directory", [&] { fs::create_directory(path); }, true},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(path, 0644), 0); }, true},
        {"empty", [&] { testing_support::write_file(path, ""); }, true},
        {"cut in its records",
         [&] {
             // Three records are asked for but the cut is at byte 28 + 44 = 72, the length of the
             // part before the records plus one record, so the file ends with two records missing.
             testing_support::StatusFile f;
             f.records.resize(3);
             f.records[0].wwn = 0x2000000DEC000001ull;
             f.cut_at = 28 + 44;
             f.write();
         },
         true},
        {"no records",
         [&] {
             // The counterpart to the broken files: well formed but with nothing in it, so it must
             // load without a warning, unlike the zero-length file above.
             testing_support::StatusFile f;
             f.write();
         },
         false},
    };
    for (const auto &c : cases) {
        // The path may hold a directory or a FIFO from the case before, which a plain write could
        // not replace. Removing an absent path is no error, so the first case passes here too.
        fs::remove_all(path);
        c.make();
        Outcome r = swmgmt({"fabric-status", "--local-wwn", kLocalWwn});
        Outcome j =
            swmgmt({"--json", "fabric-status", "--local-wwn", kLocalWwn});
        // Status 5 stands for a partial answer: the warning goes to stderr while the local row is
        // still printed. An absent file is an ordinary state and gives 0.
        EXPECT_EQ(r.status, c.warned ? 5 : 0) << c.what << r.err;
        EXPECT_NE(r.out.find(kLocalWwn), std::string::npos) << c.what;
        EXPECT_NE(r.out.find("1 switch\n"), std::string::npos)
            << c.what << r.out;
        json d = document(j);
        EXPECT_EQ(j.status, r.status) << c.what;
        // Fatal, because the next line indexes the first row.
        ASSERT_EQ(d["rows"].size(), 1u) << c.what;
        EXPECT_EQ(d["rows"][0]["local"], true);
        EXPECT_EQ(d["warnings"].size(), c.warned ? 1u : 0u) << c.what;
        if (c.warned) {
            // Counting the lines as well as searching for the text catches a warning that is
            // printed twice or spread over several lines.
            EXPECT_EQ(lines_of(r.err), 1u) << c.what << r.err;
            EXPECT_NE(r.err.find("could not be loaded"), std::string::npos)
                << c.what << r.err;
        } else {
            EXPECT_TRUE(r.err.empty()) << c.what << r.err;
        }
    }
}

// A loaded file whose record count is one too high (the array runs into
// the strings area: a bogus switch, every reason gone) or whose strings
// area is not a well-formed table is a warning with exit status 5.
TEST_F(FabricFile, MalformedReasonsAreAWarning) {
    std::ifstream in("/mnt/saved", std::ios::binary);
    const std::string sample((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    // A file that could not be opened reads as an empty string, which stops the test here before a
    // byte at an offset is changed.
    ASSERT_GT(sample.size(), 28u);
    struct Case {
        const char *what;
        size_t offset;  // of the byte changed
        int by;
    };
    // The second offset is where the strings area starts: 28 bytes, then 8 records of 44 bytes, 28
    // + 352 = 380. The sample's ninth switch is the local one, which has no record here. A sample
    // with another number of records needs this offset changed.
    const std::vector<Case> cases = {
        {"count one too high", 19, +1},
        {"strings table's tag", 28 + 8 * 44, +1},
    };
    for (const auto &c : cases) {
        // A fresh copy for each case, so that one case's damage does not carry over into the next.
        std::string bytes = sample;
        bytes[c.offset] = static_cast<char>(bytes[c.offset] + c.by);
        testing_support::write_file(testing_support::kFabricStatusPath, bytes);
        Outcome r = swmgmt({"--json", "fabric-status", "-w", kLocalWwn});
        EXPECT_EQ(r.status, 5) << c.what << r.err;
        json d = document(r);
        ASSERT_EQ(d["warnings"].size(), 1u) << c.what << d.dump();
        EXPECT_NE(d["warnings"][0].get<std::string>().find(
                      "fabric status file /mnt/pss/fabric_copy_r_s_status"),
                  std::string::npos)
            << c.what;
        // The warning comes in addition to the rows and does not replace them.
        EXPECT_FALSE(d["rows"].empty()) << c.what;
    }
    // The control: the same bytes, unchanged and written by the same helper, load with status 0
    // and no warning, so the warnings above come from the one changed byte.
    testing_support::write_file(testing_support::kFabricStatusPath, sample);
    Outcome r = swmgmt({"--json", "fabric-status", "-w", kLocalWwn});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(document(r)["warnings"].empty());
}

// A missing local status file keeps the rows the walk handed out before
// the local switch's place and names the file.
TEST(Swmgmt, MissingLocalStatusFileKeepsTheRowsBeforeIt) {
    // The file is moved aside only while the two commands run. It is put back before their results
    // are checked, so a failed expectation does not leave later tests without it.
    ASSERT_EQ(rename("/tmp/cfg_status.log_1", "/tmp/cfg_status.saved"), 0);
    Outcome r = swmgmt({"fabric-status", "--local-wwn", kLocalWwn});
    Outcome j = swmgmt({"--json", "fabric-status", "--local-wwn", kLocalWwn});
    ASSERT_EQ(rename("/tmp/cfg_status.saved", "/tmp/cfg_status.log_1"), 0);
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("swmgmt: warning: fabric-status: local status file "
                         "/tmp/cfg_status.log_1 is missing"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("20:00:00:0d:ec:10:22:2a"), std::string::npos)
        << r.out;
    json d = document(j);
    EXPECT_EQ(j.status, 5);
    // The full list has nine rows with the local switch at index 4. The walk stops at that place,
    // so indexes 0 to 3 are left, and the last of them is the row checked below.
    ASSERT_EQ(d["rows"].size(), 4u) << d.dump();
    EXPECT_EQ(d["rows"][3]["wwn"], "20:00:00:0d:ec:10:22:2a");
    EXPECT_EQ(d["warnings"].size(), 1u);
}

TEST(Swmgmt, FabricStatusInWwnOrderWithTheLocalSwitchAtItsPlace) {
    Outcome r = swmgmt({"fabric-status", "--local-wwn", kLocalWwn});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).back(), "9 switches");
    // The local WWN is given here as one 0x number with the short options, while the table run
    // above used the colon form; both must describe the same fabric.
    json j =
        document(swmgmt({"-j", "fabric-status", "-w", "0x2000000deca00030"}));
    // The indexes used below depend on this list: 0 is the invalid record, 3 the failed copy and 4
    // the local switch, with four rows on either side of it.
    const std::vector<std::string> order = {"0f:27:00:00:00:00:00:00",
                                            "20:00:00:0d:ec:10:22:05",
                                            "20:00:00:0d:ec:10:22:17",
                                            "20:00:00:0d:ec:10:22:2a",
                                            kLocalWwn,
                                            "20:00:00:0d:ec:10:31:3c",
                                            "20:00:00:0d:ec:10:35:41",
                                            "20:00:00:0d:ec:10:41:52",
                                            "20:00:00:0d:ec:10:18:66"};
    // Must hold before the loop and the fixed indexes below, which would otherwise reach past the
    // rows.
    ASSERT_EQ(j["rows"].size(), order.size());
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(j["rows"][i]["wwn"], order[i]) << i;
    const json &invalid = j["rows"][0];
    EXPECT_EQ(invalid["valid"], false);
    EXPECT_TRUE(invalid["ip"].is_null()) << "no address is null, not \"-\"";
    EXPECT_EQ(j["rows"][1]["ip"], "10.20.0.5");
    // The number's low byte, 0x1C, is 28, which is ENOSPC on Linux; the name and the text below
    // agree with it.
    const json &failed = j["rows"][3];
    EXPECT_EQ(failed["syserr"]["number"], 0x801E001Cu);
    EXPECT_EQ(failed["syserr"]["name"], "ERRNO_ENOSPC");
    EXPECT_EQ(failed["syserr"]["text"], "No space left on device");
    const json &local = j["rows"][4];
    EXPECT_EQ(local["local"], true);
    EXPECT_TRUE(local["ip"].is_null());
    // The local status file's line, without its line end, as in the table.
    EXPECT_EQ(local["reason"],
              "success: running-config copied to startup-config");
    // The line end in the searched text shows that the reason closes its table line.
    EXPECT_NE(r.out.find("success: running-config copied to startup-config\n"),
              std::string::npos);
    EXPECT_EQ(j["count"], 9);
}

// The local WWN in every form swmgmt prints and Net-SNMP prints (one or
// two hex digits a byte), and as one 0x number.
TEST(Swmgmt, LocalWwnInTheFormsOperatorsPaste) {
    // Each spelling must come back as the one canonical form: a byte written "0" or "d" is padded
    // to "00" or "0d", capitals become small letters, and the 0x number is split into eight bytes.
    for (const char *wwn : {"20:00:00:0d:ec:a0:00:30", "20:0:0:d:ec:a0:0:30",
                            "20:00:00:0D:EC:A0:00:30", "0x2000000deca00030"}) {
        json j = document(swmgmt({"--json", "fabric-status", "-w", wwn}));
        EXPECT_EQ(j["local_wwn"], kLocalWwn) << wwn;
        ASSERT_EQ(j["rows"].size(), 9u) << wwn;
        EXPECT_EQ(j["rows"][4]["local"], true) << wwn;
    }
    // In order: seven bytes, nine bytes, an empty byte, a byte of three digits, a digit that is
    // not hex, and a trailing colon; then the 0x forms. Each is a usage error, status 2, and is
    // not cut or padded into some other WWN.
    for (const char *bad :
         {"20:0:0:d:ec:a0:0", "20:0:0:d:ec:a0:0:30:1", "20::0:d:ec:a0:0:30",
          "20:000:0:d:ec:a0:0:30", "20:0:0:d:ec:a0:0:3g", "20:0:0:d:ec:a0:0:",
          // 17 digits: the local WWN's 16 below a digit that does not fit
          "0x12000000deca00030", "0x", "0x2000000deca0003g"})
        EXPECT_EQ(swmgmt({"fabric-status", "-w", bad}).status, 2) << bad;
}

TEST(Swmgmt, FailedQuestionNamesItsCode) {
    // With both status files gone there are no rows to keep, so the command fails with status 1.
    // With only the local file gone it warns and gives 5.
    ASSERT_EQ(rename("/tmp/cfg_status.log_1", "/tmp/cfg_status.saved"), 0);
    ASSERT_EQ(rename("/mnt/pss/fabric_copy_r_s_status", "/mnt/pss/saved"), 0);
    Outcome r = swmgmt({"fabric-status", "--local-wwn", kLocalWwn});
    Outcome j = swmgmt({"--json", "fabric-status", "--local-wwn", kLocalWwn});
    // Both files go back before the first expectation, so a failing check leaves the sample whole
    // for the tests that follow.
    ASSERT_EQ(rename("/tmp/cfg_status.saved", "/tmp/cfg_status.log_1"), 0);
    ASSERT_EQ(rename("/mnt/pss/saved", "/mnt/pss/fabric_copy_r_s_status"), 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("SYSMGRCMI_ERR_FILE_ABSENT"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("/tmp/cfg_status.log_1"), std::string::npos) << r.err;
    EXPECT_EQ(j.status, 1);
    json d = document(j);
    EXPECT_EQ(d["error"]["kind"], "result");
    EXPECT_EQ(d["error"]["syserr"]["name"], "SYSMGRCMI_ERR_FILE_ABSENT");
    EXPECT_EQ(d["error"]["syserr"]["number"], 0x401E0050u);
    // The wording of the text is left open; only the name and number are fixed.
    EXPECT_FALSE(d["error"]["syserr"]["text"].get<std::string>().empty());
}

// The sample's fabric and local status files dated 2040 are read as any
// other (a 32-bit time_t cannot hold that date).
TEST(Swmgmt, StatusFilesDatedAfter2038) {
    // Past the largest signed 32-bit time, 2147483647, by 77186753 seconds, so this test itself
    // needs a 64-bit time_t.
    const time_t t = 2224670400;  // 2040-06-30T12:00:00Z
    // The first entry is the access time and the second the modification time. Only the dates
    // change, so the nine rows must come out as before.
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    for (const char *path :
         {"/mnt/pss/fabric_copy_r_s_status", "/tmp/cfg_status.log_1"})
        ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0) << path;
    Outcome r = swmgmt({"fabric-status", "--local-wwn", kLocalWwn});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).back(), "9 switches");
    json j = document(swmgmt({"-j", "fabric-status", "-w", kLocalWwn}));
    ASSERT_EQ(j["rows"].size(), 9u);
    EXPECT_EQ(j["rows"][4]["wwn"], kLocalWwn);
    EXPECT_EQ(j["rows"][4]["local"], true);
}

}  // namespace
