// The simulated platform's additions: VDC id, result-code texts, file
// removal and sync, and the IP address record's text.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <set>
#include <string>

#include "support/sandbox.h"
#include "support/sim_fixture.h"
#include "support/status_file.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/file_util.h"
#include "sysmgrcmi/platform/result_text.h"
#include "sysmgrcmi/platform/sysmgr_common.h"

namespace {

using testing_support::write_file;

// Checks the simulator's own services: the VDC id, result texts, file removal and sync, address
// rendering, and switch descriptions loaded from a file. Each test works on real files under /tmp,
// or on simulator state that the setters and sim_load_description change. The description tests
// write a file, load it, and then look at its effect through the library's public queries. The
// sandbox check has to pass before /tmp is emptied, because the fatal assertion is what keeps a
// real /tmp from being wiped.
class SimPlatformTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_TRUE(testing_support::sandboxed());
        testing_support::empty_directory("/tmp");
    }
};

TEST_F(SimPlatformTest, VdcIdDefaultsToOneAndResets) {
    EXPECT_EQ(sysmgrcmn_vdc_id_get(), 1u);
    // Wider than 16 bits, so an id narrowed on the way would not compare equal.
    sim_set_vdc_id(0x12345);
    EXPECT_EQ(sysmgrcmn_vdc_id_get(), 0x12345u);
    sim_reset();
    EXPECT_EQ(sysmgrcmn_vdc_id_get(), 1u);
}

TEST_F(SimPlatformTest, EveryResultCodeHasAStableText) {
    // A code has to be listed here to be checked for a text of its own.
    const uint32_t own_codes[] = {
        SYSMGRCMI_ERR_NOT_FOUND,        SYSMGRCMI_ERR_INVALID_ARG,
        SYSMGRCMI_ERR_SYSMGR_FAILED,    SYSMGRCMI_ERR_NO_MEMORY,
        SYSMGRCMI_ERR_FILE_ABSENT,      SYSMGRCMI_ERR_BAD_URI_SCHEME,
        SYSMGRCMI_ERR_MULTIPLE_MATCHES, SYSMGRCMI_ERR_FILE_READ,
        SYSMGRCMI_ERR_NO_MORE_ENTRIES,  SYSMGRCMI_ERR_TABLES_INCONSISTENT,
        SYSMGRCMI_ERR_NULL_ENTRY,       SYSMGRCMI_ERR_LOCAL_COPY_FAILED,
        SIM_ERR_STRINGS_NO_ROOM,        SIM_ERR_STRINGS_BAD_TABLE,
        SIM_ERR_URI_BAD_BUFFER,         SIM_ERR_URI_MALFORMED,
        SIM_ERR_URI_TOO_LONG,           SIM_ERR_DESCRIPTION,
    };
    EXPECT_STREQ(syserr2str(0), "success");
    // Seeded with the two general texts, so a code that falls through to "unknown result code"
    // fails the insert just as a duplicate would.
    std::set<std::string> texts{"success", "unknown result code"};
    for (uint32_t code : own_codes) {
        const char *text = syserr2str(code);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(texts.insert(text).second)
            << std::hex << code << " shares its text: " << text;
        // Compares the pointers, not the characters: a repeated lookup must return the same
        // address.
        EXPECT_EQ(syserr2str(code), text) << "the same text every time";
    }

    EXPECT_STREQ(syserr2str(SYSMGRCMI_ERRNO_CODE(EACCES)), strerror(EACCES));
    EXPECT_STREQ(syserr2str(SYSMGRCMI_ERRNO_CODE(ENOTDIR)), strerror(ENOTDIR));
    // Keeps the pointer across a lookup of another errno; a buffer reused between calls would now
    // hold the text for EPERM.
    const char *eacces = syserr2str(SYSMGRCMI_ERRNO_CODE(EACCES));
    syserr2str(SYSMGRCMI_ERRNO_CODE(EPERM));
    EXPECT_STREQ(eacces, strerror(EACCES)) << "no shared buffer";
    EXPECT_STREQ(syserr2str(SYSMGRCMI_ERRNO_CODE(0xFFF)),
                 "unknown errno value");
    EXPECT_STREQ(syserr2str(0x401E0001), "unknown result code");
    EXPECT_STREQ(syserr2str(0x12345678), "unknown result code");
    // Covers 0x801E0000 to 0x801EFFFF and 256 codes on either side, so both edges of the errno
    // range are crossed. The fatal assertion stops at the first null instead of reporting
    // thousands.
    for (uint32_t code = 0x801DFF00; code < 0x801F0100; ++code)
        ASSERT_NE(syserr2str(code), nullptr) << std::hex << code;
}

TEST_F(SimPlatformTest, RemoveUnlinksWithoutFollowingLinks) {
    write_file("/tmp/target", "data");
    ASSERT_EQ(symlink("/tmp/target", "/tmp/link"), 0);
    EXPECT_EQ(fileutil_rm("/tmp/link"), 0u);
    struct stat st;
    // lstat looks at the link itself. stat would follow it, and so could not tell a removed link
    // from one whose target was gone.
    EXPECT_NE(lstat("/tmp/link", &st), 0);
    EXPECT_EQ(stat("/tmp/target", &st), 0);

    EXPECT_EQ(fileutil_rm("/tmp/target"), 0u);
    EXPECT_NE(stat("/tmp/target", &st), 0);
    EXPECT_EQ(fileutil_rm("/tmp/target"), 0u) << "missing is not an error";
    mkdir("/tmp/dir", 0755);
    EXPECT_EQ(fileutil_rm("/tmp/dir"), SYSMGRCMI_ERRNO_CODE(EISDIR));

    // The file was removed above, yet the sync succeeds because its parent directory exists. It
    // fails only in the last case, where the directory is missing too.
    EXPECT_EQ(fileutil_fs_sync("/tmp/target"), 0u) << "through its directory";
    EXPECT_EQ(fileutil_fs_sync("/tmp/dir"), 0u);
    EXPECT_EQ(fileutil_fs_sync("/tmp/no/such/file"),
              SYSMGRCMI_ERRNO_CODE(ENOENT));

    // Four removals followed by three syncs, failed ones included, so index 4 is the first sync
    // and index 6 the ENOENT. The direct mkdir, symlink and stat calls are not recorded.
    ASSERT_EQ(sim_file_call_count(), 7u);
    EXPECT_EQ(sim_file_call_at(0)->op, SIM_FILE_RM);
    EXPECT_STREQ(sim_file_call_at(0)->path, "/tmp/link");
    EXPECT_EQ(sim_file_call_at(4)->op, SIM_FILE_FS_SYNC);
    EXPECT_EQ(sim_file_call_at(6)->result, SYSMGRCMI_ERRNO_CODE(ENOENT));
    EXPECT_EQ(sim_file_call_at(7), nullptr);
}

TEST_F(SimPlatformTest, IpAddressRecordRendersByFamily) {
    struct Case {
        const char *name;
        // Byte 0 is the family, bytes 1 to 3 must be zero, and the address starts at byte 4.
        // Initializers shorter than 20 bytes are filled up with zeros, which the IPv4 case needs,
        // since anything after byte 7 makes it malformed.
        uint8_t record[20];
        const char *text;
    } cases[] = {
        {"IPv4", {4, 0, 0, 0, 192, 168, 7, 1}, "192.168.7.1"},
        {"IPv6",
         {6, 0, 0, 0, 0x20, 0x01, 0x0d, 0xb8, 0, 0,
          0, 0, 0, 0, 0,    0,    0,    0,    0, 1},
         "2001:db8::1"},
        {"none", {}, "-"},
        {"unknown family", {5, 0, 0, 0, 1, 2, 3, 4}, "malformed"},
        {"padding not zero", {4, 1, 0, 0, 1, 2, 3, 4}, "malformed"},
        {"IPv4 with bytes past its four",
         {4, 0, 0, 0, 1, 2, 3, 4, 9},
         "malformed"},
        {"no address but bytes", {0, 0, 0, 0, 1}, "malformed"},
    };
    for (const auto &c : cases) {
        char buf[64];
        EXPECT_EQ(ip_addr_to_str(c.record, buf, sizeof buf), buf);
        EXPECT_STREQ(buf, c.text) << c.name;
    }
    char small[8];
    memset(small, 'Z', sizeof small);
    // Room for four bytes takes "192" and the terminator, and the four Z bytes after them must
    // survive. The expected string is given its length because it contains a null byte.
    ip_addr_to_str(cases[0].record, small, 4);
    EXPECT_EQ(std::string(small, 8), std::string("192\0ZZZZ", 8));
    memset(small, 'Z', sizeof small);
    // With a size of zero not even a terminator may be written.
    ip_addr_to_str(cases[0].record, small, 0);
    EXPECT_EQ(std::string(small, 8), std::string(8, 'Z'));
    char buf[16];
    EXPECT_STREQ(ip_addr_to_str(nullptr, buf, sizeof buf), "malformed");
}

}  // namespace

namespace {

TEST_F(SimPlatformTest, SwitchDescriptionSetsTheStateOrNamesTheBadLine) {
    ASSERT_EQ(mkdir("/tmp/sw", 0755), 0);
    write_file("/tmp/sw/switch.conf",
               "# a comment\n"
               "directory 6 cores   # the core directory, relative\n"
               "directory 8 /abs/startup\n"
               "directory-flags 0 1 1\n"
               "local-supervisor 0 1 4 0 7 0x9\n"
               "vdc-id 3\n"
               "entity-map 100 4\n"
               "stat-fault 0x801E0005 _zz_\n");
    // Filled beforehand, so the empty string expected later shows that a successful load clears
    // the buffer.
    char error[256] = "untouched";
    ASSERT_EQ(sim_load_description("/tmp/sw/switch.conf", error, sizeof error),
              0u)
        << error;
    EXPECT_STREQ(error, "");
    // The relative path "cores" is resolved against the directory that holds the description, not
    // the working directory.
    EXPECT_STREQ(sysmgrcmi_dir_get(1, 6, 0), "/tmp/sw/cores");
    EXPECT_EQ(sysmgrcmi_dir_get(1, 8, 0), nullptr)
        << "startup configuration valid";
    uint32_t state = 0;
    EXPECT_EQ(sysmgrcmi_supstate_get(1, &state), 0u);
    EXPECT_EQ(state, 7u);
    EXPECT_EQ(sysmgrcmn_vdc_id_get(), 3u);
    // The status fault hits the names that hold its text, the last
    // component alone.
    uint32_t record[FILEUTIL_STAT_WORDS];
    EXPECT_EQ(fileutil_stat_get("/tmp/sw/c_0x102_zz_log.1.tar.gz", record, 0),
              SYSMGRCMI_ERRNO_CODE(EIO));
    EXPECT_EQ(fileutil_stat_get("/tmp/sw/switch.conf", record, 0), 0u);
    ASSERT_EQ(mkdir("/tmp/sw/a_zz_b", 0755), 0);
    // The directory name contains _zz_ but the file name does not, so the lookup reaches the file
    // system and reports ENOENT instead of the planned EIO.
    EXPECT_EQ(fileutil_stat_get("/tmp/sw/a_zz_b/switch.conf", record, 0),
              SYSMGRCMI_ERRNO_CODE(ENOENT));

    const struct {
        const char *text;
        const char *message;
    } bad[] = {
        {"vdc-id 1\nfrobnicate 2\n",
         "/tmp/sw/bad.conf:2: unknown setting 'frobnicate'"},
        {"directory x /a\n",
         "/tmp/sw/bad.conf:1: expected: directory INDEX PATH"},
        {"vdc-id -1\n", "/tmp/sw/bad.conf:1: expected: vdc-id ID"},
        {"entity-map 1 4294967296\n",
         "/tmp/sw/bad.conf:1: expected: entity-map"},
        {"stat-fault 0 zz\n", "/tmp/sw/bad.conf:1: expected: stat-fault"},
        {"stat-fault 5 a b\n", "/tmp/sw/bad.conf:1: expected: stat-fault"},
    };
    for (const auto &b : bad) {
        write_file("/tmp/sw/bad.conf", b.text);
        EXPECT_EQ(sim_load_description("/tmp/sw/bad.conf", error, sizeof error),
                  SIM_ERR_DESCRIPTION);
        // rfind with position 0 matches only at the start, so the message may go on after the
        // expected prefix.
        EXPECT_EQ(std::string(error).rfind(b.message, 0), 0u) << error;
    }
    EXPECT_EQ(sim_load_description("/tmp/sw/none.conf", error, sizeof error),
              SIM_ERR_DESCRIPTION);
    EXPECT_NE(strstr(error, "cannot open"), nullptr) << error;
}

}  // namespace

namespace {

// What a front end sees of the switch: supervisor state, redundancy
// outputs, the core directory and the VDC id.
struct Seen {
    uint32_t state, mode, peer;
    std::string core_dir;
    uint32_t vdc;
    // The defaulted comparison covers each member, so a field added here is compared without
    // further work; the stream operator below has to be extended by hand.
    bool operator==(const Seen &) const = default;
};

// Goes through the queries afresh on each call, so a changed description can show itself. The
// directory is copied into a string, which keeps an earlier result independent of later queries.
Seen seen() {
    Seen s{};
    EXPECT_EQ(sysmgrcmi_supstate_get(1, &s.state), 0u);
    EXPECT_EQ(sysmgrcmi_redundancy_mode_get(1, &s.mode, &s.peer), 0u);
    const char *dir = sysmgrcmi_dir_get(1, 6, 0);
    s.core_dir = dir != nullptr ? dir : "(none)";
    s.vdc = sysmgrcmn_vdc_id_get();
    return s;
}

// Lets a failed EXPECT_EQ print the values instead of raw bytes.
std::ostream &operator<<(std::ostream &o, const Seen &s) {
    return o << "{" << s.state << " " << s.mode << " " << s.peer << " "
             << s.core_dir << " " << s.vdc << "}";
}

// Written beside the description and renamed into place, as the format
// asks.
void replace_description(const std::string &text) {
    write_file("/tmp/sw/next.conf", text);
    // A rename within one directory swaps the name in a single step, so a reader finds either the
    // old file or the complete new one.
    ASSERT_EQ(rename("/tmp/sw/next.conf", "/tmp/sw/switch.conf"), 0);
}

TEST_F(SimPlatformTest, RereadOnChangeTakesTheNewSupervisorsAndDirectories) {
    ASSERT_EQ(mkdir("/tmp/sw", 0755), 0);
    const std::string head = "reread-on-change\nvdc-id 3\n";
    write_file("/tmp/sw/switch.conf", head + "directory 6 cores\n");
    char error[256] = "";
    ASSERT_EQ(sim_load_description("/tmp/sw/switch.conf", error, sizeof error),
              0u)
        << error;
    // State 5, mode 3 and peer state 6 are the defaults, as the file sets only the directory and
    // the VDC id.
    const Seen start{5, 3, 6, "/tmp/sw/cores", 3};
    EXPECT_EQ(seen(), start);

    // Each step: the file put in place (or removed), and what is seen
    // after.  Settings the file leaves out are at their defaults again; the
    // rest (vdc-id) keeps the first reading's.
    const struct {
        // The steps depend on their order, since a bad or missing file must leave what the step
        // before it produced. In the first, the local line gives mode 4 and state 6, the peer line
        // gives 5, and vdc-id 9 is ignored in favour of 3.
        const char *what;
        std::string text;  // "" removes the file
        Seen after;
    } steps[] = {
        {"switched over",
         head + "local-supervisor 0 2 4 0 6 0x2\n"
                "peer-supervisor 0 2 4 0 5 0x1\n"
                "directory 6 /var/cores\nvdc-id 9\n",
         {6, 4, 5, "/var/cores", 3}},
        {"a bad line leaves the state",
         head + "local-supervisor 0 2 4\n",
         {6, 4, 5, "/var/cores", 3}},
        {"then read once good",
         head + "peer-supervisor 0 1 3 0 6 0x1\n",
         {5, 3, 6, "/var/sysmgr/core", 3}},
        {"gone leaves the state", "", {5, 3, 6, "/var/sysmgr/core", 3}},
        {"back", head + "directory 6 cores\n", start},
    };
    for (const auto &step : steps) {
        // Adds the step's name to failures, including those raised inside seen() and
        // replace_description().
        SCOPED_TRACE(step.what);
        if (step.text.empty())
            ASSERT_EQ(unlink("/tmp/sw/switch.conf"), 0);
        else
            replace_description(step.text);
        EXPECT_EQ(seen(), step.after);
    }

    // A setter's change holds while the file stays as it was.
    const sim_supervisor standby{0, 2, 3, 0, 6, 0x2};
    sim_set_local_supervisor(&standby);
    // Asked twice because a reread triggered by the first query would bring the file's state 5
    // back by the second.
    EXPECT_EQ(seen().state, 6u);
    EXPECT_EQ(seen().state, 6u);

    // Without reread-on-change, a changed file is not read again.
    write_file("/tmp/sw/switch.conf", "directory 6 cores\n");
    ASSERT_EQ(sim_load_description("/tmp/sw/switch.conf", error, sizeof error),
              0u)
        << error;
    replace_description("local-supervisor 0 2 3 0 6 0x2\n");
    // State 5 shows that neither the new file nor the earlier standby setting is in effect. The
    // VDC id is 1 because the file just loaded does not set one.
    EXPECT_EQ(seen(), (Seen{5, 3, 6, "/tmp/sw/cores", 1}));
}

}  // namespace
