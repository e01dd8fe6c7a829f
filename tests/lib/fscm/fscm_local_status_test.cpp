// The local switch's status entry from /tmp/cfg_status.log_<vdc>.

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "fscm/local_status.h"
#include "support/fscm_fixture.h"
#include "sysmgrcmi/platform/result_text.h"

namespace {

// When set, the next fgets first empties this file: a writer truncating it
// between the size test and the read.
const char *empty_before_read = nullptr;

}  // namespace

// The names follow the linker's --wrap convention: calls to fgets arrive at __wrap_fgets, and
// __real_fgets is the library's own function.
extern "C" char *__real_fgets(char *s, int n, FILE *stream);
extern "C" char *__wrap_fgets(char *s, int n, FILE *stream) {
    // Works once and then disarms itself. If truncate fails the pointer stays set, which the test
    // notices afterwards.
    if (empty_before_read != nullptr) {
        if (truncate(empty_before_read, 0) != 0) return nullptr;
        empty_before_read = nullptr;
    }
    return __real_fgets(s, n, stream);
}

namespace {

using sysmgrcmi::fscm::fill_local_switch_status_entry;
using sysmgrcmi::fscm::get_local_status_file_path;
using testing_support::kLocalStatusPath;
using testing_support::write_file;

// No byte of this value equals the 0x5A mark, so a written swwn cannot be mistaken for an
// untouched one.
constexpr uint64_t kLocal = 0x1122334455667788;

// An entry and a reason buffer full of marks, to see what a call writes.
struct Filled {
    // The reason buffer is larger than the 70 bytes passed by default, and marks in both members
    // show which bytes a call left alone.
    fscm_status_entry entry;
    char reason[80];
    uint32_t result = 0;
    Filled() {
        memset(&entry, 0x5A, sizeof entry);
        memset(reason, 'Z', sizeof reason);
    }
    uint32_t fill(uint32_t reason_len = 70, int32_t position = 0) {
        result = fill_local_switch_status_entry(&entry, reason, reason_len,
                                                kLocal, position);
        return result;
    }
    // Bounded by strnlen, so a reason left without a terminator does not run past the buffer.
    std::string text() const {
        return std::string(reason, strnlen(reason, 70));
    }
};

// Adds the checks shared by entries that were filled to the end, whether the copy succeeded,
// failed or could not be read.
class LocalStatusTest : public FscmTest {
protected:
    // The fields that every complete local entry has.
    static void expect_complete(const Filled &f, int32_t sort_tbl_index) {
        // Result 0 means only that an entry was produced. How the copy went is in syserr, which
        // callers check themselves.
        EXPECT_EQ(f.result, 0u);
        EXPECT_EQ(f.entry.swwn, kLocal);
        EXPECT_EQ(f.entry.reason_code, 0);
        EXPECT_EQ(f.entry.sort_tbl_index, sort_tbl_index);
        EXPECT_EQ(f.entry.is_local, 1u);
        EXPECT_EQ(f.entry.invalid, 0u);
        // The reserved field is not written, so it still holds the mark.
        EXPECT_EQ(f.entry.reserved, 0x5A5A5A5Au);
        const uint8_t zeros[20] = {};
        EXPECT_EQ(memcmp(f.entry.ip_addr, zeros, 20), 0);
    }
};

// Success is decided by the first seven characters of the first line, in upper or lower case, so
// "successful copy" passes and a leading space fails. The s suffix keeps the zero byte inside the
// last case, whose text then ends at "succ".
TEST_F(LocalStatusTest, FirstLineSaysWhetherTheCopySucceeded) {
    using namespace std::string_literals;
    const uint32_t kFailed = SYSMGRCMI_ERR_LOCAL_COPY_FAILED;
    // 7 + 55 = 62 characters, the most that one read takes. One character less leaves room for the
    // newline, which then appears in the reason.
    const std::string s62 = "success" + std::string(55, 'x');
    struct Case {
        std::string contents;
        uint32_t syserr;
        std::string reason;
    } cases[] = {
        {"success\n", 0, "success\n"},
        {"SUCCESS\n", 0, "SUCCESS\n"},
        {"Success", 0, "Success"},
        {"successful copy\nmore\n", 0, "successful copy\n"},
        {"\n", kFailed, "\n"},
        {"succes\n", kFailed, "succes\n"},
        {" success\n", kFailed, " success\n"},
        {"failed\nsuccess\n", kFailed, "failed\n"},
        {s62 + "\n", 0, s62},  // the newline is character 63: not read
        {s62.substr(0, 61) + "\n", 0, s62.substr(0, 61) + "\n"},
        {std::string(100, 'f'), kFailed, std::string(62, 'f')},
        {"succ\0ess\n"s, kFailed, "succ"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.contents);
        write_file(kLocalStatusPath, c.contents);
        Filled f;
        f.fill();
        expect_complete(f, -1);
        EXPECT_EQ(f.entry.syserr, c.syserr);
        EXPECT_EQ(f.text(), c.reason);
        // text() would also accept a reason that ran to its bound, so the terminator is checked on
        // its own.
        EXPECT_EQ(f.reason[c.reason.size()], '\0');
    }
}

// Position 0 gives -1, meaning that no record comes before the local entry; INT32_MAX gives
// INT32_MAX - 1.
TEST_F(LocalStatusTest, PositionGivesTheSortIndexBeforeIt) {
    write_file(kLocalStatusPath, "success\n");
    for (int32_t position : {0, 1, 5, INT32_MAX}) {
        Filled f;
        f.fill(70, position);
        expect_complete(f, position - 1);
    }
}

// No local status: only swwn, reason_code and the cleared reason buffer
// are written.
TEST_F(LocalStatusTest, MissingEmptyOrFifoIsNoLocalStatus) {
    struct Case {
        const char *name;
        void (*lay_out)();
    } cases[] = {
        {"missing", [] {}},
        {"empty", [] { write_file(kLocalStatusPath, ""); }},
        {"FIFO", [] { mkfifo(kLocalStatusPath, 0644); }},
    };
    // The FIFO must be turned away without a blocking open, which would wait for a writer and hang
    // the test.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(kLocalStatusPath);
        c.lay_out();
        Filled f;
        // With a length of 6, bytes 0 to 5 are cleared and the marks in bytes 6 and 7 must
        // survive.
        EXPECT_EQ(f.fill(6), SYSMGRCMI_ERR_FILE_ABSENT);
        EXPECT_EQ(f.entry.swwn, kLocal);
        EXPECT_EQ(f.entry.reason_code, 0);
        EXPECT_EQ(f.entry.syserr, 0x5A5A5A5Au);
        EXPECT_EQ(f.entry.sort_tbl_index, 0x5A5A5A5A);
        EXPECT_EQ(f.entry.is_local, 0x5A5A5A5Au);
        EXPECT_EQ(f.entry.invalid, 0x5A5A5A5Au);
        EXPECT_EQ(f.entry.ip_addr[0], 0x5A);
        EXPECT_EQ(std::string(f.reason, 8), std::string(6, '\0') + "ZZ");
    }
}

// Anything but a regular file reached without a link is a file that
// cannot be opened; in particular a planted link never hands out the first
// line of the file it points at.
TEST_F(LocalStatusTest, OnlyARegularFileIsRead) {
    // The text starts with "success" on purpose: if the link were followed, syserr would be 0 and
    // the line would show up as the reason.
    write_file("/tmp/secret", "success: the secret line\n");
    mkdir("/tmp/somedir", 0755);
    struct Case {
        const char *name;
        void (*lay_out)();
    } cases[] = {
        {"link to a readable file",
         [] { symlink("/tmp/secret", kLocalStatusPath); }},
        {"dangling link", [] { symlink("/tmp/nowhere", kLocalStatusPath); }},
        {"link to a directory",
         [] { symlink("/tmp/somedir", kLocalStatusPath); }},
        {"directory", [] { mkdir(kLocalStatusPath, 0755); }},
    };
    // When the open fails, the reason is the text of the error code and not a line from a file.
    const std::string text = syserr2str(SYSMGRCMI_ERR_FILE_READ);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left a link or a directory. One of the two calls removes it
        // and the other fails without effect.
        unlink(kLocalStatusPath);
        rmdir(kLocalStatusPath);
        c.lay_out();
        const size_t fds = testing_support::open_fd_count();
        Filled f;
        f.fill();
        // Unlike a missing file, this gives a complete entry with result 0 and the error in
        // syserr.
        expect_complete(f, -1);
        EXPECT_EQ(f.entry.syserr, SYSMGRCMI_ERR_FILE_READ);
        EXPECT_EQ(f.text(), text);
        EXPECT_EQ(testing_support::open_fd_count(), fds);
    }
    // The last case leaves a directory, which would stop a later test from writing its file at
    // this path.
    rmdir(kLocalStatusPath);
}

// Runs in a child process, so it reports by number: 3 when the file is readable after all, 1 for a
// wrong result, 2 for wrong fields and 4 for a wrong reason.
int unreadable_local_file_check() {
    if (access(kLocalStatusPath, R_OK) == 0) return 3;
    Filled f;
    if (f.fill() != 0) return 1;
    if (f.entry.syserr != SYSMGRCMI_ERR_FILE_READ || f.entry.is_local != 1)
        return 2;
    if (f.text() != syserr2str(SYSMGRCMI_ERR_FILE_READ)) return 4;
    return 0;
}

// Mode 0 takes away read permission, but the file still exists with a size above zero, so it does
// not count as absent.
TEST_F(LocalStatusTest, UnreadableFileCannotBeOpened) {
    write_file(kLocalStatusPath, "success\n", 0);
    EXPECT_EQ(testing_support::run_unprivileged(unreadable_local_file_check),
              0);
}

// A file emptied after its size test yields no line: that is a read
// failure, never the stale syserr the entry held.
TEST_F(LocalStatusTest, FileEmptiedBeforeTheReadIsAReadFailure) {
    write_file(kLocalStatusPath, "success\n");
    Filled f;
    // Zero is the value for success, so a syserr left unwritten would pass as a good copy.
    f.entry.syserr = 0;
    // Set after the file is written, so the truncation falls between the size test and the read.
    empty_before_read = kLocalStatusPath;
    f.fill(70, 3);
    EXPECT_EQ(empty_before_read, nullptr) << "the read was not reached";
    expect_complete(f, 2);
    EXPECT_EQ(f.entry.syserr, SYSMGRCMI_ERR_FILE_READ);
    // The reason stays empty here, although a failed open with the same syserr fills in the error
    // text.
    EXPECT_EQ(f.text(), "");
}

// Only the low 16 bits of the id go into the name: 0x10002 becomes 2.
TEST_F(LocalStatusTest, VdcIdNamesTheFileAsSixteenBits) {
    EXPECT_STREQ(get_local_status_file_path(65535),
                 "/tmp/cfg_status.log_65535");
    struct Case {
        uint32_t vdc_id;
        const char *path;
    } cases[] = {
        {1, "/tmp/cfg_status.log_1"},
        {0, "/tmp/cfg_status.log_0"},
        {65535, "/tmp/cfg_status.log_65535"},
        {0x10002, "/tmp/cfg_status.log_2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Leaves just the expected file in /tmp, so a wrong name would find nothing; the contents
        // repeat the path to show which file was read.
        testing_support::empty_directory("/tmp");
        write_file(c.path, std::string("success at ") + c.path);
        sim_set_vdc_id(c.vdc_id);
        Filled f;
        f.fill();
        EXPECT_EQ(f.text(), std::string("success at ") + c.path);
    }
}

}  // namespace
