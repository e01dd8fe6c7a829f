// swmgmt fabric-status: the same fabric and local status files as the
// subagent's twin is given (tests/agentx/same_files.json) and the same
// verdict and rows; WWN order with the local switch at its place, a failed
// question, and status files dated after 2038.

#include "swmgmt_harness.h"

namespace {

using namespace swmgmt_harness;

// ---- The same files as the subagent's ------------------------------------

std::string contents_of(const char *path) {
    // A path that cannot be opened gives an empty string, not an error, because the stream
    // iterator is then at its end at once. Callers that need the bytes check the size themselves.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in),
            std::istreambuf_iterator<char>()};
}

// Lays out a case's fabric status file at path (sample: the sample's bytes)
// and its local status file (local_sample: the sample's), as the table
// says.
void make_case(const json &c, const char *path, const std::string &sample,
               const std::string &local_sample) {
    // The previous case may have left a directory or a fifo here, which cannot be written over as
    // a plain file. An absent path is no error to remove_all.
    fs::remove_all(path);
    const json &file = c["file"];
    const std::string from = file["from"];
    if (from == "sample") {
        testing_support::write_file(path, sample);
    } else if (from == "empty") {
        testing_support::write_file(path, "");
    } else if (from == "junk") {
        std::string junk;
        // The bytes are the same in every run: 11, 48, 85 and so on, wrapping at 256 (i = 7 gives
        // 270, stored as 14).
        for (int i = 0; i < file["size"].get<int>(); ++i)
            junk += static_cast<char>((i * 37 + 11) & 0xFF);
        testing_support::write_file(path, junk);
    } else if (from == "directory") {
        fs::create_directory(path);
    } else if (from == "fifo") {
        // A failed ASSERT returns from make_case alone and needs it to return void.
        ASSERT_EQ(mkfifo(path, 0644), 0);
    } else if (from == "description") {
        std::string text;
        for (const auto &line : file["lines"])
            text += line.get<std::string>() + "\n";
        fs::create_directories("/tmp/cases");
        testing_support::write_file("/tmp/cases/same-files.txt", text);
        // The tool turns the text into the status file at path. The empty switch_file matters:
        // with it run() adds no --switch, so the tool gets just its two paths.
        Outcome w = run({{"/tmp/cases/same-files.txt", path},
                         "",
                         Stdout::kPipe,
                         false,
                         "tools/write-fabric-status/write-fabric-status"});
        ASSERT_EQ(w.status, 0) << w.err;
    } else {
        // The file removed above simply stays absent. A misspelt "from" in the table fails here
        // instead of passing as an absent file.
        ASSERT_EQ(from, "absent");
    }
    // Patches are applied in the table's order, each to the file the one before it wrote, so an
    // offset counts from the bytes as already patched. A "cut" entry gives the new size; another
    // entry gives an offset and a signed amount to add to the four-byte word there.
    for (const auto &p : c.value("patch", json::array())) {
        std::string bytes = contents_of(path);
        if (p[0] == "cut") {
            bytes.resize(p[1].get<size_t>());
        } else {
            const size_t at = p[1].get<size_t>();
            ASSERT_LE(at + 4, bytes.size());
            uint32_t word = 0;
            // The word is big-endian, and the cast to uint8_t keeps bytes from 0x80 up from being
            // sign-extended into it. A negative amount works by wrapping modulo 2^32: bytes 00 00
            // 01 00 are 256, adding -1 gives 255, and 00 00 00 ff is written back.
            for (size_t i = 0; i < 4; ++i)
                word = word << 8 | static_cast<uint8_t>(bytes[at + i]);
            word += static_cast<uint32_t>(p[2].get<int64_t>());
            for (size_t i = 0; i < 4; ++i)
                bytes[at + i] = static_cast<char>(word >> (24 - 8 * i));
        }
        testing_support::write_file(path, bytes);
    }
    // The time is set after the last write, since each write would renew it.
    if (c.contains("mtime")) {
        const auto t = c["mtime"].get<time_t>();
        const struct timespec times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0);
    }
    // The local status file is laid out anew for each case too. Where the table holds no string
    // for "local", it stays absent; "sample" stands for the sample's bytes, and another string is
    // the file's whole text.
    fs::remove(testing_support::kLocalStatusPath);
    if (c["local"].is_string())
        testing_support::write_file(testing_support::kLocalStatusPath,
                                    c["local"] == "sample"
                                        ? local_sample
                                        : c["local"].get<std::string>());
}

// Each case's verdict (the subagent's fabricStatus) as swmgmt tells it: ok
// and localOnly without a warning; fileUnreadable and fileMalformed as
// one warning, exit status 5; walkFailed as the local status file's
// warning beside the rows before it, or as the failed question when there
// are none; and the walk's rows.
TEST_F(FabricFile, SameFilesAsTheSubagent) {
    const json table = same_files();
    // The fixture's SetUp has moved the sample's fabric status file to /mnt/saved, so it is read
    // there. Both samples must be in memory before the first make_case replaces the files.
    const std::string sample = contents_of("/mnt/saved");
    const std::string local_sample =
        contents_of(testing_support::kLocalStatusPath);
    // Stops the test when the sample could not be read, which contents_of shows only as an empty
    // string.
    ASSERT_GT(sample.size(), 28u);
    const char *path = testing_support::kFabricStatusPath;
    for (const json &c : table["fabric"]) {
        const std::string what = c["case"];
        make_case(c, path, sample, local_sample);
        const json &want = c["expect"];
        const std::string status = want["status"];
        const auto rows = want["rows"].get<size_t>();
        // The table and the JSON come from two separate runs over the same files, so their exit
        // statuses can be compared as well as their contents.
        Outcome r = swmgmt({"fabric-status", "--local-wwn", kLocalWwn});
        Outcome j =
            swmgmt({"--json", "fabric-status", "--local-wwn", kLocalWwn});
        json d = document(j);
        EXPECT_EQ(j.status, r.status) << what;
        // With no row before the failure the document holds an error in place of rows, so the
        // checks on rows and footer below are passed over.
        if (status == "walkFailed" && rows == 0) {
            EXPECT_EQ(r.status, 1) << what << r.err;
            EXPECT_EQ(lines_of(r.err), 1u) << what << r.err;
            EXPECT_EQ(d["error"]["kind"], "result") << what;
            EXPECT_EQ(d["error"]["syserr"]["number"], want["code"]) << what;
            continue;
        }
        ASSERT_EQ(d["rows"].size(), rows) << what << d.dump();
        const std::string footer =
            rows == 1 ? "1 switch" : std::to_string(rows) + " switches";
        // Calling back() on an empty vector is undefined, so empty output ends the test first.
        ASSERT_FALSE(r.out.empty()) << what;
        EXPECT_EQ(lines(r.out).back(), footer) << what << r.out;
        if (status == "ok" || status == "localOnly") {
            EXPECT_EQ(r.status, 0) << what << r.err;
            EXPECT_TRUE(r.err.empty()) << what << r.err;
            EXPECT_TRUE(d["warnings"].empty()) << what << d.dump();
            continue;
        }
        EXPECT_EQ(r.status, 5) << what << r.err;
        EXPECT_EQ(lines_of(r.err), 1u) << what << r.err;
        ASSERT_EQ(d["warnings"].size(), 1u) << what << d.dump();
        const std::string warning = d["warnings"][0];
        // What is left after the two file verdicts is walkFailed with at least one row, whose
        // warning speaks of the local status file instead.
        const char *told = status == "fileUnreadable" ? " could not be loaded: "
                           : status == "fileMalformed"
                               ? ": its reasons area is not well formed"
                               : "local status file";
        EXPECT_NE(warning.find(told), std::string::npos) << what << warning;
        if (status != "walkFailed") {
            // rfind with position 0 can match only at the very start, so this asks whether the
            // warning begins with the text.
            EXPECT_EQ(warning.rfind("fabric status file "
                                    "/mnt/pss/fabric_copy_r_s_status",
                                    0),
                      0u)
                << what << warning;
        }
    }
}

// A missing local status file keeps the rows the walk handed out before
// the local switch's place and names the file.
TEST(Swmgmt, MissingLocalStatusFileKeepsTheRowsBeforeIt) {
    // Both runs are made and the file is put back before anything is checked: a failed ASSERT
    // leaves the test at once, and later tests need the file in its place.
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
    // In the full list of nine the local switch is at index 4, so exactly the rows 0 to 3 come
    // before it, and the last of them ends in 22:2a.
    ASSERT_EQ(d["rows"].size(), 4u) << d.dump();
    EXPECT_EQ(d["rows"][3]["wwn"], "20:00:00:0d:ec:10:22:2a");
    EXPECT_EQ(d["warnings"].size(), 1u);
}

TEST(Swmgmt, FabricStatusInWwnOrderWithTheLocalSwitchAtItsPlace) {
    Outcome r = swmgmt({"fabric-status", "--local-wwn", kLocalWwn});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).back(), "9 switches");
    // The same WWN as kLocalWwn, written as one number and given with the short option.
    json j =
        document(swmgmt({"-j", "fabric-status", "-w", "0x2000000deca00030"}));
    // These positions are exact and are not the plain numeric order of the WWNs: the local switch,
    // ending in a0:00:30, stands before 10:31:3c, and 10:18:66 comes last. Sorting this list would
    // break the test. Other tests here rely on the local switch being at index 4.
    const std::vector<std::string> order = {"0f:27:00:00:00:00:00:00",
                                            "20:00:00:0d:ec:10:22:05",
                                            "20:00:00:0d:ec:10:22:17",
                                            "20:00:00:0d:ec:10:22:2a",
                                            kLocalWwn,
                                            "20:00:00:0d:ec:10:31:3c",
                                            "20:00:00:0d:ec:10:35:41",
                                            "20:00:00:0d:ec:10:41:52",
                                            "20:00:00:0d:ec:10:18:66"};
    ASSERT_EQ(j["rows"].size(), order.size());
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(j["rows"][i]["wwn"], order[i]) << i;
    // Rows are picked by their index in the order above: 0 is the invalid one, 3 the failed copy
    // and 4 the local switch.
    const json &invalid = j["rows"][0];
    EXPECT_EQ(invalid["valid"], false);
    EXPECT_TRUE(invalid["ip"].is_null()) << "no address is null, not \"-\"";
    EXPECT_EQ(j["rows"][1]["ip"], "10.20.0.5");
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
    // The newline in the search text shows that the reason ends its table line and that nothing
    // follows it.
    EXPECT_NE(r.out.find("success: running-config copied to startup-config\n"),
              std::string::npos);
    EXPECT_EQ(j["count"], 9);
}

// The local WWN in every form swmgmt prints and Net-SNMP prints (one or
// two hex digits a byte), and as one 0x number.
TEST(Swmgmt, LocalWwnInTheFormsOperatorsPaste) {
    const json forms = same_files()["local_wwn_forms"];
    // An empty list would let the loop below pass without checking a single form, and the same
    // goes for the refused ones.
    ASSERT_FALSE(forms["taken"].empty());
    for (const std::string wwn : forms["taken"]) {
        json j = document(swmgmt({"--json", "fabric-status", "-w", wwn}));
        // Whatever the spelling given, the document repeats the WWN in the one form of kLocalWwn,
        // and the switch is still found at its place.
        EXPECT_EQ(j["local_wwn"], kLocalWwn) << wwn;
        ASSERT_EQ(j["rows"].size(), 9u) << wwn;
        EXPECT_EQ(j["rows"][4]["local"], true) << wwn;
    }
    ASSERT_FALSE(forms["refused"].empty());
    // A refused form is a usage error, status 2, and not a failed question, status 1.
    for (const std::string bad : forms["refused"])
        EXPECT_EQ(swmgmt({"fabric-status", "-w", bad}).status, 2) << bad;
}

TEST(Swmgmt, FailedQuestionNamesItsCode) {
    // With both files away no row comes before the failure, so the whole question fails with
    // status 1. When only the local file is missing, the rows before it are kept and the status is
    // 5. Here too both files go back before the checks.
    ASSERT_EQ(rename("/tmp/cfg_status.log_1", "/tmp/cfg_status.saved"), 0);
    ASSERT_EQ(rename("/mnt/pss/fabric_copy_r_s_status", "/mnt/pss/saved"), 0);
    Outcome r = swmgmt({"fabric-status", "--local-wwn", kLocalWwn});
    Outcome j = swmgmt({"--json", "fabric-status", "--local-wwn", kLocalWwn});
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
    // The text only has to be there; its wording is left free, while the name and number are
    // fixed.
    EXPECT_FALSE(d["error"]["syserr"]["text"].get<std::string>().empty());
}

// The sample's fabric and local status files dated 2040 are read as any
// other (a 32-bit time_t cannot hold that date).
TEST(Swmgmt, StatusFilesDatedAfter2038) {
    // The largest signed 32-bit value is 2147483647, which this time exceeds.
    const time_t t = 2224670400;  // 2040-06-30T12:00:00Z
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    // Both files get the date because the nine rows draw on both: the local switch's row needs the
    // local file. Only the times change, so the contents must give the same rows as before.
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
