// GET and GETNEXT over a real core directory.

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/core_dir_fixture.h"
#include "sysmgrcmi.h"

namespace {

// Module 1 is entity index 22 on the simulated switch, module 2 is 23.
constexpr uint32_t kModule1 = 22, kModule2 = 23, kModule3 = 24;
// Maps to no module: GET answers not found for it, while GETNEXT takes it as a key that comes
// before module 1, so a walk can start from it.
constexpr uint32_t kUnknownEntity = 5;

class CoreEntryTest : public CoreDirTest {
protected:
    // Answers into entry_, which outlives the call. A test that checks for an untouched entry, or
    // must not see an earlier answer, has to set entry_ itself before calling.
    uint32_t get(uint32_t entity, const char *name, uint32_t instance,
                 int32_t mode) {
        return sysmgrcmi_get_core_entry(1, entity, name, instance, mode,
                                        &entry_);
    }
    sysmgrcmi_core_entry entry_{};
};

// With the directory lookup set up to fail, a call that got past the argument checks would answer
// not found instead of invalid argument. The code returned therefore shows which of the two came
// first.
TEST_F(CoreEntryTest, ArgumentChecksComeFirstAndInOrder) {
    sim_set_directory_count(3);  // no core directory either
    sysmgrcmi_core_entry e{};
    EXPECT_EQ(sysmgrcmi_get_core_entry(1, kModule1, "p", 1, 3, nullptr),
              SYSMGRCMI_ERR_INVALID_ARG);
    EXPECT_EQ(sysmgrcmi_get_core_entry(1, kModule1, "p", 1, 0, &e),
              SYSMGRCMI_ERR_INVALID_ARG);
    EXPECT_EQ(sysmgrcmi_get_core_entry(1, kModule1, "p", 1,
                                       SYSMGRCMI_CORE_GETNEXT, nullptr),
              SYSMGRCMI_ERR_INVALID_ARG);
    // Instance 0 is refused for GET, which counts matches from 1. GETNEXT accepts it below, as the
    // key just before a process's first archive.
    EXPECT_EQ(
        sysmgrcmi_get_core_entry(1, kModule1, "p", 0, SYSMGRCMI_CORE_GET, &e),
        SYSMGRCMI_ERR_INVALID_ARG);
    EXPECT_EQ(sysmgrcmi_get_core_entry(1, kModule1, nullptr, 1,
                                       SYSMGRCMI_CORE_GETNEXT, &e),
              SYSMGRCMI_ERR_INVALID_ARG);
    EXPECT_EQ(sim_call_count(), 0u) << "no exchange before the checks pass";
    // The first call whose arguments all pass, so it is also the first to reach the switch. It
    // stops at the directory lookup, which leaves exactly one exchange to inspect.
    EXPECT_EQ(sysmgrcmi_get_core_entry(1, kModule1, "p", 0,
                                       SYSMGRCMI_CORE_GETNEXT, &e),
              SYSMGRCMI_ERR_NOT_FOUND);
    ASSERT_EQ(sim_call_count(), 1u);
    EXPECT_EQ(sim_call_at(0)->msg_code, 0x577u);
    EXPECT_EQ(sysmgrcmi::load_be32(sim_call_at(0)->request, 0), 0u)
        << "request value 0";
}

// The instance is a position among the archives that match both module and name. For module 1 and
// alpha these are pid 20, then pid 100; beta and module 2's alpha are not counted. Pids order as
// numbers: as text, "100" would come before "20".
TEST_F(CoreEntryTest, GetCountsWhatTheFilterAccepts) {
    add("c_0x102_alpha_log.100.tar.gz", 1700000100);
    add("c_0x102_alpha_log.20.tar.gz", 1700000020);
    add("c_0x202_alpha_log.5.tar.gz");
    add("c_0x102_beta_log.7.tar.gz");
    ASSERT_EQ(get(kModule1, "alpha", 2, SYSMGRCMI_CORE_GET), 0u);
    EXPECT_EQ(entry_.entity_index, kModule1);
    EXPECT_STREQ(entry_.proc_name, "alpha");
    EXPECT_EQ(entry_.instance, 2u);
    EXPECT_EQ(entry_.mod_num, 1u);
    EXPECT_EQ(entry_.pid, 100) << "pid 20 sorts first";
    EXPECT_EQ(entry_.file_stat_value, 1700000100u) << "the archive's mtime";
    // A copy of the successful answer, compared byte for byte after a failing call, so that even a
    // partly written entry shows.
    sysmgrcmi_core_entry before = entry_;
    EXPECT_EQ(get(kModule1, "alpha", 3, SYSMGRCMI_CORE_GET),
              SYSMGRCMI_ERR_NOT_FOUND);
    EXPECT_EQ(memcmp(&before, &entry_, sizeof entry_), 0) << "entry untouched";
    EXPECT_EQ(get(kUnknownEntity, "alpha", 1, SYSMGRCMI_CORE_GET),
              SYSMGRCMI_ERR_NOT_FOUND);
    // The same name under module 2 has its own count, so its one archive, pid 5, is instance 1.
    ASSERT_EQ(get(kModule2, "alpha", 1, SYSMGRCMI_CORE_GET), 0u);
    EXPECT_EQ(entry_.pid, 5);
    EXPECT_EQ(entry_.mod_num, 2u);
}

// The module is the id without its low eight bits: 0x102 gives 1, 0x10 gives 0 and 0x1A05 gives
// 0x1A, which is 26.
TEST_F(CoreEntryTest, GetMatchesLoosely) {
    // Module 1's prefix 0x1 also takes in 0x10 (module 0, sorts first) and
    // 0x1A05 (module 26, sorts last); alpha also matches alphabet.
    add_all({"c_0x10_alpha_log.1.tar.gz", "c_0x102_alphabet_log.2.tar.gz",
             "c_0x1A05_alpha_log.3.tar.gz"});
    // Module 26 needs an entity index for the last answer: with module 1 at 22 it is 22 + 25 = 47.
    sim_set_entity_map(22, 32);
    // The module 0 archive still takes up instance 1 although it can't be answered. It is not
    // skipped, so alphabet stays instance 2 and module 26 instance 3.
    ASSERT_EQ(get(kModule1, "alpha", 1, SYSMGRCMI_CORE_GET),
              SYSMGRCMI_ERR_NOT_FOUND)
        << "module 0 has no entity index";
    ASSERT_EQ(get(kModule1, "alpha", 2, SYSMGRCMI_CORE_GET), 0u);
    EXPECT_STREQ(entry_.proc_name, "alphabet");
    EXPECT_EQ(entry_.mod_num, 1u);
    ASSERT_EQ(get(kModule1, "alpha", 3, SYSMGRCMI_CORE_GET), 0u);
    EXPECT_EQ(entry_.mod_num, 26u);
    EXPECT_EQ(entry_.entity_index, 22u + 25u);
}

// The sample catalogue of the walk tests, in catalogue order.  The walk
// follows module, name length, name and occurrence, which agrees with the
// catalogue order while a module's archives share one id.
const std::vector<std::string> kCatalogue = {
    "s_0x102_a_log.9.tar.gz",  // module 1
    "s_0x102_zz_log.4.tar.gz",       "s_0x102_zz_log.7.tar.gz",
    "s_0x102_zz_log.12.tar.gz",      "s_0x102_abc_log.3.tar.gz",
    "s_0x102_my_proc_log.55.tar.gz",
    "s_0x202_a_log.1.tar.gz",   // module 2
    "s_0x302_bb_log.2.tar.gz",  // module 3
};

// Runs GETNEXT as a client does: each answer's entity index, name and instance become the next
// key, until the call answers not found.
TEST_F(CoreEntryTest, WholeGetNextWalkVisitsEveryArchiveOnceInOrder) {
    // Listed in an order other than the catalogue's.
    for (auto it = kCatalogue.rbegin(); it != kCatalogue.rend(); ++it) add(*it);
    // Neither of these two names is an archive. If the listing let the first one in, pid 8 would
    // appear between 7 and 12.
    add("s_0x102_zz_log.8.tar.gz.done");
    add("stray.txt");

    // From "before everything": unknown entity (module 0), empty name.
    uint32_t entity = kUnknownEntity, instance = 0;
    std::string name;
    std::vector<std::pair<uint32_t, int32_t>> visited;  // (module, pid)
    // Bounds the loop in case a GETNEXT answers its own key again. Eight archives need nine calls,
    // so 50 is ample, and a walk that is stuck fails the comparison at the end.
    for (int guard = 0; guard < 50; ++guard) {
        uint32_t rc = 0;
        // The result is assigned inside the macro to a variable declared outside it, so that the
        // loop can still test it afterwards.
        EXPECT_NO_RESOURCE_CHANGE(
            rc = get(entity, name.c_str(), instance, SYSMGRCMI_CORE_GETNEXT));
        if (rc == SYSMGRCMI_ERR_NOT_FOUND) break;
        ASSERT_EQ(rc, 0u);
        visited.emplace_back(entry_.mod_num, entry_.pid);
        // The key takes the entity index, not the module number, although the expected list below
        // is in module numbers.
        entity = entry_.entity_index;
        name = entry_.proc_name;
        instance = entry_.instance;
    }
    // Pid 3 (abc) comes after pid 12 (zz) because shorter names come first, and pids 4, 7 and 12
    // are in numeric order.
    const std::vector<std::pair<uint32_t, int32_t>> expected = {
        {1, 9}, {1, 4}, {1, 7}, {1, 12}, {1, 3}, {1, 55}, {2, 1}, {3, 2}};
    EXPECT_EQ(visited, expected);
}

// A GETNEXT key need not exist. "bb" in module 1 and "zzzz" in module 2 have no archives and serve
// only as positions: "zzzz" is longer than module 2's one name "a", so the answer is module 3's
// first archive.
TEST_F(CoreEntryTest, GetNextInstancesAndNeighbours) {
    add_all(kCatalogue);
    struct Case {
        uint32_t entity;
        const char *name;
        uint32_t instance;
        uint32_t rc;
        const char *want_name;
        int32_t want_pid;
        uint32_t want_instance;
    } cases[] = {
        // instance 0 of a process with archives: its first
        {kModule1, "zz", 0, 0, "zz", 4, 1},
        // counting the key's own archives
        {kModule1, "zz", 1, 0, "zz", 7, 2},
        {kModule1, "zz", 2, 0, "zz", 12, 3},
        // after a process's last archive: the next process, instance 1
        {kModule1, "zz", 3, 0, "abc", 3, 1},
        // bb: a is shorter, zz is as long and greater
        {kModule1, "bb", 0, 0, "zz", 4, 1},
        // a name holding '_'
        {kModule1, "abc", 1, 0, "my_proc", 55, 1},
        // last of module 1: first of module 2
        {kModule1, "my_proc", 1, 0, "a", 1, 1},
        {kModule2, "zzzz", 0, 0, "bb", 2, 1},
        // after the very last archive
        {kModule3, "bb", 1, SYSMGRCMI_ERR_NOT_FOUND, nullptr, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.instance));
        // Clears the previous row's answer, so that a call which succeeds without filling the
        // entry can't pass on old values.
        entry_ = {};
        ASSERT_EQ(get(c.entity, c.name, c.instance, SYSMGRCMI_CORE_GETNEXT),
                  c.rc);
        if (c.rc != 0) continue;
        EXPECT_STREQ(entry_.proc_name, c.want_name);
        EXPECT_EQ(entry_.pid, c.want_pid);
        EXPECT_EQ(entry_.instance, c.want_instance);
    }
}

// The names without the needed parts are passed over inside the module asked for, but not in a
// later one: there the first name decides the answer, even if it can't be parsed.
TEST_F(CoreEntryTest, GetNextSkipsBrokenNamesButStopsAtAHigherModule) {
    add_all({"s_0x102_nolog.1.tar.gz", "s_0x102.tar.gz", "nounderscore.tar.gz",
             "s_0x102_b_log.1.tar.gz", "s_0x202_broken.tar.gz"});
    // An empty name with instance 0 comes before every process of module 1. The archive of nolog
    // has no '_' after the second one, so b is the first answer.
    ASSERT_EQ(get(kModule1, "", 0, SYSMGRCMI_CORE_GETNEXT), 0u);
    EXPECT_STREQ(entry_.proc_name, "b");
    // Past b, the walk stops at module 2's broken name, which then fails to
    // parse.
    EXPECT_EQ(get(kModule1, "b", 1, SYSMGRCMI_CORE_GETNEXT),
              SYSMGRCMI_ERR_NOT_FOUND);
}

TEST_F(CoreEntryTest, FailuresLeaveTheEntryUntouched) {
    add("s_0x102_pp_log.1.tar.gz");
    add("s_0x10_zero_log.1.tar.gz");  // module 0: no entity index
    add("s_0x102_q.tar.gz");          // no last '_' after the second
    add("s_0x102_nodot.tar.gz_x");    // no '.' after the last '_'
    // A link to itself makes stat fail with ELOOP for root too, which a permission error would
    // not. The name is still listed, so the failure comes after the archive has been found.
    ASSERT_EQ(symlink("s_0x102_loop_log.1.tar.gz",
                      path_of("s_0x102_loop_log.1.tar.gz").c_str()),
              0);
    // Filled with a nonzero byte, so that an entry cleared on failure is noticed as well as one
    // that was partly filled.
    const sysmgrcmi_core_entry sentinel = [] {
        sysmgrcmi_core_entry e;
        memset(&e, 0xA5, sizeof e);
        return e;
    }();
    struct Case {
        uint32_t entity;
        const char *name;
        uint32_t instance;
        int32_t mode;
        uint32_t rc;
    } cases[] = {
        {kModule1, "zero", 1, SYSMGRCMI_CORE_GET, SYSMGRCMI_ERR_NOT_FOUND},
        {kModule1, "q", 1, SYSMGRCMI_CORE_GET, SYSMGRCMI_ERR_NOT_FOUND},
        {kModule1, "nodot", 1, SYSMGRCMI_CORE_GET, SYSMGRCMI_ERR_NOT_FOUND},
        {kModule1, "loop", 1, SYSMGRCMI_CORE_GET, SYSMGRCMI_ERRNO_CODE(ELOOP)},
        {kModule1, "pp", 2, SYSMGRCMI_CORE_GET, SYSMGRCMI_ERR_NOT_FOUND},
    };
    // The zero row is reached through module 1's prefix 0x1, which also takes in 0x10. The pp row
    // asks for a second archive where there is one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        entry_ = sentinel;
        EXPECT_NO_RESOURCE_CHANGE(
            EXPECT_EQ(get(c.entity, c.name, c.instance, c.mode), c.rc));
        EXPECT_EQ(memcmp(&entry_, &sentinel, sizeof entry_), 0);
    }
}

TEST_F(CoreEntryTest, ListingFailuresGiveTheErrnoCode) {
    // The directory is gone between the lookup and the listing.
    std::string gone = dir_ + "/gone";
    // The lookup still succeeds and gives this path; opening it is what fails. GET and GETNEXT
    // must both pass the system's error on, not turn it into not found.
    sim_set_directory(6, gone.c_str());
    EXPECT_EQ(get(kModule1, "p", 1, SYSMGRCMI_CORE_GET),
              SYSMGRCMI_ERRNO_CODE(ENOENT));
    EXPECT_EQ(get(kModule1, "p", 0, SYSMGRCMI_CORE_GETNEXT),
              SYSMGRCMI_ERRNO_CODE(ENOENT));
    // Not a directory.
    add("plain");
    sim_set_directory(6, path_of("plain").c_str());
    EXPECT_EQ(get(kModule1, "p", 1, SYSMGRCMI_CORE_GET),
              SYSMGRCMI_ERRNO_CODE(ENOTDIR));
    // Empty directory: nothing to GETNEXT.
    sim_set_directory(6, dir_.c_str());
    EXPECT_EQ(get(kModule1, "p", 0, SYSMGRCMI_CORE_GETNEXT),
              SYSMGRCMI_ERR_NOT_FOUND);
}

TEST_F(CoreEntryTest, UnreadableDirectoryGivesEaccesEvenForRoot) {
    add("s_0x102_p_log.1.tar.gz");
    ASSERT_EQ(chmod(dir_.c_str(), 0), 0);
    // The privileges are dropped in a child because that can't be undone, and the test process
    // still needs its own to clean up. The child reports by exit status: 0 for the expected code,
    // 1 for another, 3 if the drop failed.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Drop privileges: root would read the directory regardless.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        sysmgrcmi_core_entry e{};
        uint32_t rc = sysmgrcmi_get_core_entry(1, kModule1, "p", 1,
                                               SYSMGRCMI_CORE_GET, &e);
        // Leaves by _exit so that the child runs none of the test program's exit handlers and does
        // not write out buffers copied from the parent.
        _exit(rc == SYSMGRCMI_ERRNO_CODE(EACCES) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Restored before the status is checked, since a failed assertion returns at once and would
    // leave a directory that can't be cleaned up.
    chmod(dir_.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(CoreEntryTest, NamesBreakingTheGrammarAreAnsweredWithoutHarm) {
    // The longest name has 251 bytes, within the 255 that common Linux file systems allow, so the
    // files can really be created.
    std::vector<std::string> names = {
        "x.tar.gz",
        "_.tar.gz",
        "__.tar.gz",
        "a_0x.tar.gz",
        "a_0x_.tar.gz",
        "a_0x102_.tar.gz",
        "a_0x102__log..tar.gz",
        "a_0x102_p_log..tar.gz",
        "a_0x102_p_log.x.y.tar.gz",
        "a_0x1ZZ_p_log.1.tar.gz",
        "a_0x102_p_log.99999999999999999999.tar.gz",
        "a_0x102_" + std::string(200, 'p') + "_log.1.tar.gz",
        "a_0x102_p_log.1.tar.gz" + std::string(200, 'z'),
        std::string(240, 'l') + "_0x1_tar.gz",
    };
    // Ids of 0 to 20 hex digits pass the 8 digits that fit in 32 bits and the 16 that fit in 64.
    for (size_t n = 0; n <= 20; ++n)
        names.push_back("i_0x" + std::string(n, '1') + "_p_log.1.tar.gz");
    add_all(names);
    sysmgrcmi_core_entry e{};
    uint32_t entity = kUnknownEntity, instance = 0;
    std::string name;
    int answers = 0;
    // There are 14 + 21 = 35 names, so 100 answers can only mean a walk that goes round in
    // circles.
    for (; answers < 100; ++answers) {
        if (sysmgrcmi_get_core_entry(1, entity, name.c_str(), instance,
                                     SYSMGRCMI_CORE_GETNEXT, &e) != 0)
            break;
        entity = e.entity_index;
        name = e.proc_name;
        instance = e.instance;
        EXPECT_LT(strlen(e.proc_name), sizeof e.proc_name);
    }
    EXPECT_LT(answers, 100) << "the walk ends";
    // The answers are open here; what counts is that the calls return.
    for (uint32_t i = 1; i <= 3; ++i)
        (void)get(kModule1, "p", i, SYSMGRCMI_CORE_GET);
    // A long pid reads as the 32-bit maximum on every build.
    ASSERT_EQ(get(kModule1, "p_log.99999999999999999999.tar.gz", 1,
                  SYSMGRCMI_CORE_GET),
              0u);
    EXPECT_EQ(entry_.pid, INT32_MAX);
}

}  // namespace
