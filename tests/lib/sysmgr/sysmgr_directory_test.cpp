// Directory lookup through the simulated system manager.

#include <cerrno>
#include <cstring>
#include <string>

#include "support/sim_fixture.h"
#include "sysmgrcmi.h"

namespace {

// Checks how sysmgrcmi_dir_get turns a system manager reply into a directory path. Each test sets
// the reply, either raw bytes through answer_with or the simulator's own table with chosen flags,
// then looks up one index and expects a path or null. A reply is three words followed by a string
// table, and the index picks the string once the flags allow it. Found paths land in one buffer
// shared by all lookups, so several tests keep an earlier pointer and read it again after a later
// call.
constexpr uint32_t kDirectory = 0x577;

class DirectoryTest : public SimTest {
protected:
    // A directory response with the given words 0 to 2 and paths.
    static std::vector<uint8_t> response(
        uint32_t word0, uint32_t availability, uint32_t startup,
        const std::vector<std::string> &paths) {
        // The three words take 12 bytes in big-endian order, so the string table starts at byte
        // 12; the cut in the malformed-table test counts on that offset.
        std::vector<uint8_t> r;
        put_be32(r, word0);
        put_be32(r, availability);
        put_be32(r, startup);
        auto table = strings_table(paths);
        r.insert(r.end(), table.begin(), table.end());
        return r;
    }
    static std::vector<std::string> ten_paths() {
        std::vector<std::string> paths;
        for (int i = 0; i < 10; ++i)
            paths.push_back("/dir" + std::to_string(i));
        return paths;
    }
};

TEST_F(DirectoryTest, SendsTheDirectoryRequestAsFixed) {
    const char *path = sysmgrcmi_dir_get(0xA1B2C3D4, 6, 0x01020304);
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, "/var/sysmgr/core");
    ASSERT_EQ(sim_call_count(), 1u);
    const sim_call *c = sim_call_at(0);
    EXPECT_EQ(c->remote, 0);
    EXPECT_EQ(c->msg_code, kDirectory);
    EXPECT_EQ(c->msg_kind, 1u);
    EXPECT_EQ(c->request_present, 1);
    EXPECT_EQ(c->length, 4u);
    const uint8_t network_order[4] = {0x01, 0x02, 0x03, 0x04};
    // Comparing bytes rather than a uint32_t makes the check hold on hosts of either byte order:
    // 0x01020304 must go out with 01 first.
    EXPECT_EQ(memcmp(c->request, network_order, 4), 0);
    EXPECT_EQ(c->arg6, 0u);
    EXPECT_EQ(c->arg7, 0u);
    EXPECT_EQ(c->arg8, 3u);
    EXPECT_EQ(c->handle, 0xA1B2C3D4u);
    EXPECT_EQ(c->timeout, 10u);
}

struct WithholdCase {
    uint32_t index, availability, startup;
    bool withheld;
};

TEST_F(DirectoryTest, WithholdsDirectoriesByTheTwoFlags) {
    // Indexes 0, 2 and 8 need a nonzero availability, so 2 serves as well as 1. Index 8 is also
    // withheld when startup is exactly 1: {8, 1, 1} gives null, while {8, 1, 2} gives "/dir8".
    // Indexes 1, 6 and 9 ignore both flags.
    const WithholdCase cases[] = {
        {0, 0, 0, true},  {0, 1, 0, false}, {2, 0, 0, true},  {2, 1, 1, false},
        {8, 0, 0, true},  {8, 1, 1, true},  {8, 1, 0, false}, {8, 1, 2, false},
        {6, 0, 1, false}, {1, 0, 1, false}, {9, 0, 1, false}, {0, 2, 0, false},
    };
    for (const auto &c : cases) {
        answer_with(kDirectory, 0,
                    response(0, c.availability, c.startup, ten_paths()));
        const char *path = sysmgrcmi_dir_get(1, c.index, 0);
        SCOPED_TRACE("index " + std::to_string(c.index) + " availability " +
                     std::to_string(c.availability) + " startup " +
                     std::to_string(c.startup));
        if (c.withheld) {
            EXPECT_EQ(path, nullptr);
        } else {
            ASSERT_NE(path, nullptr);
            EXPECT_EQ(std::string(path), "/dir" + std::to_string(c.index));
        }
    }
}

TEST_F(DirectoryTest, IndexMustLieBelowTheTableCountUnsigned) {
    answer_with(kDirectory, 0, response(0, 1, 0, {"/a", "/b", "/c"}));
    EXPECT_NE(sysmgrcmi_dir_get(1, 2, 0), nullptr);
    EXPECT_EQ(sysmgrcmi_dir_get(1, 3, 0), nullptr);
    // Read as signed this index is -1, which would pass a bare "less than 3" check and reach in
    // front of the table.
    EXPECT_EQ(sysmgrcmi_dir_get(1, 0xFFFFFFFFu, 0), nullptr);
    answer_with(kDirectory, 0, response(0, 1, 0, {}));
    EXPECT_EQ(sysmgrcmi_dir_get(1, 0, 0), nullptr);
}

TEST_F(DirectoryTest, WordZeroHasNoEffect) {
    for (uint32_t word0 : {0u, 1u, 0xFFFFFFFFu, 0x80000000u}) {
        answer_with(kDirectory, 0, response(word0, 1, 0, ten_paths()));
        // Index 8 depends on both flags, so a lookup that took word 0 for either of them would
        // fail for some of these values.
        const char *path = sysmgrcmi_dir_get(1, 8, 0);
        ASSERT_NE(path, nullptr);
        EXPECT_STREQ(path, "/dir8");
    }
}

// An absolute path of `length` characters: '/' and then `fill`.  Built in
// place: g++ 12 warns (-Wrestrict, a false positive) on "/" + std::string
// of a run-time length at -O3.
std::string path_of_length(size_t length, char fill) {
    // The length must be at least 1, because the first fill character is overwritten by the slash
    // and the total stays exact.
    std::string path(length, fill);
    path[0] = '/';
    return path;
}

TEST_F(DirectoryTest, PathThatDoesNotFitIsRefusedNotCut) {
    // 99 characters fit the 100-byte buffer with the NUL; 100 or more
    // yield null and leave the last good path in the buffer.
    const std::string fits = path_of_length(SYSMGRCMI_DIR_PATH_SIZE - 1, 'p');
    answer_with(kDirectory, 0, response(0, 1, 0, {"/a", fits}));
    const char *path = sysmgrcmi_dir_get(1, 1, 0);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), fits);
    for (size_t length :
         {SYSMGRCMI_DIR_PATH_SIZE, SYSMGRCMI_DIR_PATH_SIZE + 1, 150}) {
        SCOPED_TRACE(length);
        const std::string too_long = path_of_length(length, 'q');
        answer_with(kDirectory, 0, response(0, 1, 0, {"/a", too_long}));
        EXPECT_EQ(sysmgrcmi_dir_get(1, 1, 0), nullptr);
        // path still points at the shared buffer from the successful lookup, so even a partial
        // copy of the 'q' text would show here.
        EXPECT_EQ(std::string(path), fits) << "buffer untouched";
    }
}

TEST_F(DirectoryTest, FailedExchangeYieldsNullAndKeepsThePreviousPath) {
    const char *first = sysmgrcmi_dir_get(1, 3, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "/var/log");
    for (int32_t result : {-1, 7, 0x401E0014}) {
        answer_failure(kDirectory, 0, result, EIO);
        // Index 4 differs from the earlier 3, so a stale or default answer copied despite the
        // failure would change what first reads.
        EXPECT_EQ(sysmgrcmi_dir_get(1, 4, 0), nullptr);
        EXPECT_STREQ(first, "/var/log");
    }
}

TEST_F(DirectoryTest, EveryLookupReturnsTheSameBuffer) {
    const char *first = sysmgrcmi_dir_get(1, 3, 0);
    const char *second = sysmgrcmi_dir_get(1, 5, 0);
    EXPECT_EQ(first, second);
    // The pointer from index 3 now reads the path of index 5: a caller that needs a path beyond
    // the next lookup must copy it.
    EXPECT_STREQ(first, "/bootflash");
    sim_set_directory_flags(0, 0, 0);
    EXPECT_EQ(sysmgrcmi_dir_get(1, 0, 0), nullptr);
    EXPECT_STREQ(first, "/bootflash");
}

TEST_F(DirectoryTest, ResponseIsFreedOnEveryPath) {
    // The fixture checks the live-block count after these paths: found,
    // index beyond the count, withheld by either flag.
    sim_set_directory_flags(0, 0, 1);
    EXPECT_NE(sysmgrcmi_dir_get(1, 6, 0), nullptr);
    EXPECT_EQ(sysmgrcmi_dir_get(1, 40, 0), nullptr);
    EXPECT_EQ(sysmgrcmi_dir_get(1, 2, 0), nullptr);
    // Availability is now 1, so index 8 gets past the first flag and it is startup 1 that
    // withholds it.
    sim_set_directory_flags(0, 1, 1);
    EXPECT_EQ(sysmgrcmi_dir_get(1, 8, 0), nullptr);
    EXPECT_EQ(testing_support::live_blocks(), blocks_before_);
}

TEST_F(DirectoryTest, MalformedTableInTheResponseYieldsNull) {
    // A response whose table is cut short after its header: the table is
    // followed by the guard, and the lookup finds no strings in it.
    std::vector<uint8_t> r = response(0, 1, 0, {"/a", "/b"});
    // Keeps the 12 bytes of words and 18 bytes of the table, so even index 0, whose string "/a"
    // was in the full table, must give null.
    r.resize(12 + 18);
    r.resize(r.size() + SYSMGR_STRINGS_GUARD, 0);
    answer_with(kDirectory, 0, r);
    EXPECT_EQ(sysmgrcmi_dir_get(1, 0, 0), nullptr);
}

}  // namespace
