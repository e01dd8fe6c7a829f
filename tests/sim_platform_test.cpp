// The simulated platform's additions: VDC id, result-code texts, file
// removal and sync, and the IP address record's text.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// Exercises the simulator through its direct calls and through descriptions read from disk, with a
// clean /tmp for each test. State set by a setter or a loaded description is read back through the
// library's queries, and file operations are checked twice, by their effect on disk and by the
// simulator's call record. SetUp must confirm the sandbox before it empties /tmp, as the
// directory's contents are lost.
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
    // Needs more than 16 bits, which would expose a truncated id.
    sim_set_vdc_id(0x12345);
    EXPECT_EQ(sysmgrcmn_vdc_id_get(), 0x12345u);
    sim_reset();
    EXPECT_EQ(sysmgrcmn_vdc_id_get(), 1u);
}

TEST_F(SimPlatformTest, EveryResultCodeHasAStableText) {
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
    // Holding the two general texts from the start makes a listed code without its own text fail,
    // as insert reports it as already present.
    std::set<std::string> texts{"success", "unknown result code"};
    for (uint32_t code : own_codes) {
        const char *text = syserr2str(code);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(texts.insert(text).second)
            << std::hex << code << " shares its text: " << text;
        // EXPECT_EQ on two char pointers compares addresses, so this asks for the same storage and
        // not merely equal text.
        EXPECT_EQ(syserr2str(code), text) << "the same text every time";
    }

    EXPECT_STREQ(syserr2str(SYSMGRCMI_ERRNO_CODE(EACCES)), strerror(EACCES));
    EXPECT_STREQ(syserr2str(SYSMGRCMI_ERRNO_CODE(ENOTDIR)), strerror(ENOTDIR));
    const char *eacces = syserr2str(SYSMGRCMI_ERRNO_CODE(EACCES));
    syserr2str(SYSMGRCMI_ERRNO_CODE(EPERM));
    // The pointer was fetched before the EPERM lookup and must still read as the EACCES text.
    EXPECT_STREQ(eacces, strerror(EACCES)) << "no shared buffer";
    EXPECT_STREQ(syserr2str(SYSMGRCMI_ERRNO_CODE(0xFFF)),
                 "unknown errno value");
    EXPECT_STREQ(syserr2str(0x401E0001), "unknown result code");
    EXPECT_STREQ(syserr2str(0x12345678), "unknown result code");
    // The loop begins 256 codes below 0x801E0000 and ends 256 codes past 0x801EFFFF, so known,
    // unknown and neighbouring codes must all yield some text.
    for (uint32_t code = 0x801DFF00; code < 0x801F0100; ++code)
        ASSERT_NE(syserr2str(code), nullptr) << std::hex << code;
}

TEST_F(SimPlatformTest, RemoveUnlinksWithoutFollowingLinks) {
    write_file("/tmp/target", "data");
    ASSERT_EQ(symlink("/tmp/target", "/tmp/link"), 0);
    EXPECT_EQ(fileutil_rm("/tmp/link"), 0u);
    struct stat st;
    EXPECT_NE(lstat("/tmp/link", &st), 0);
    // The target is still there, so the removal acted on the link and did not follow it.
    EXPECT_EQ(stat("/tmp/target", &st), 0);

    EXPECT_EQ(fileutil_rm("/tmp/target"), 0u);
    EXPECT_NE(stat("/tmp/target", &st), 0);
    EXPECT_EQ(fileutil_rm("/tmp/target"), 0u) << "missing is not an error";
    mkdir("/tmp/dir", 0755);
    EXPECT_EQ(fileutil_rm("/tmp/dir"), SYSMGRCMI_ERRNO_CODE(EISDIR));

    // No file is left at this path; success depends on its directory, /tmp, being present.
    EXPECT_EQ(fileutil_fs_sync("/tmp/target"), 0u) << "through its directory";
    EXPECT_EQ(fileutil_fs_sync("/tmp/dir"), 0u);
    EXPECT_EQ(fileutil_fs_sync("/tmp/no/such/file"),
              SYSMGRCMI_ERRNO_CODE(ENOENT));

    // Calls 0 to 3 are removals and 4 to 6 are syncs. An index past the last call gives null.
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
        // Laid out as family, three zero bytes, then sixteen address bytes. IPv4 uses the first
        // four of those and the rest must stay zero: the stray 9 in byte 8 is enough to make a
        // record malformed.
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
    // A size of 4 cuts the address to "192" plus its terminator; the remaining Z bytes show that
    // nothing was written past the limit.
    ip_addr_to_str(cases[0].record, small, 4);
    EXPECT_EQ(std::string(small, 8), std::string("192\0ZZZZ", 8));
    memset(small, 'Z', sizeof small);
    // A zero size must leave the buffer wholly untouched, terminator included.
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
               "entity-map 100 4\n");
    // The old text must be gone after a successful load, which an initially empty buffer could not
    // show.
    char error[256] = "untouched";
    ASSERT_EQ(sim_load_description("/tmp/sw/switch.conf", error, sizeof error),
              0u)
        << error;
    EXPECT_STREQ(error, "");
    // "cores" has no leading slash, so it is taken relative to /tmp/sw, where the description
    // lies.
    EXPECT_STREQ(sysmgrcmi_dir_get(1, 6, 0), "/tmp/sw/cores");
    EXPECT_EQ(sysmgrcmi_dir_get(1, 8, 0), nullptr)
        << "startup configuration valid";
    uint32_t state = 0;
    EXPECT_EQ(sysmgrcmi_supstate_get(1, &state), 0u);
    // The 7 is the fifth value of the local-supervisor line, the same place the state has in a
    // supervisor reply.
    EXPECT_EQ(state, 7u);
    EXPECT_EQ(sysmgrcmn_vdc_id_get(), 3u);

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
    };
    for (const auto &b : bad) {
        write_file("/tmp/sw/bad.conf", b.text);
        EXPECT_EQ(sim_load_description("/tmp/sw/bad.conf", error, sizeof error),
                  SIM_ERR_DESCRIPTION);
        // Tests for a prefix: position 0 allows a match only at the start, and whatever follows
        // the expected part is left open.
        EXPECT_EQ(std::string(error).rfind(b.message, 0), 0u) << error;
    }
    // A description that cannot be opened gives the same code as a malformed one, so only the
    // message tells the two apart.
    EXPECT_EQ(sim_load_description("/tmp/sw/none.conf", error, sizeof error),
              SIM_ERR_DESCRIPTION);
    EXPECT_NE(strstr(error, "cannot open"), nullptr) << error;
}

}  // namespace
