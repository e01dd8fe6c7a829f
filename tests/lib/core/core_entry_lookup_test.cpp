// GET and GETNEXT over a real core directory.

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/core_dir_fixture.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/wire.h"

namespace {

// Module 1 is entity index 22 on the simulated switch, module 2 is 23.
constexpr uint32_t kModule1 = 22, kModule2 = 23, kModule3 = 24;
// An index that belongs to no module. GET answers it with not found, while GETNEXT takes it as
// module 0, which places the key before module 1 and so starts a walk.
constexpr uint32_t kUnknownEntity = 5;

// Keeps one entry for the calls of a test, so that a test can fill it, make a call that fails and
// then check that the old bytes are still there.
class CoreEntryTest : public CoreDirTest {
protected:
    // Fixes the first argument at 1 and writes into entry_. What an earlier call stored stays
    // there unless the test clears it, so a loop over cases resets entry_ before it calls.
    uint32_t get(uint32_t entity, const char *name, uint32_t instance,
                 int32_t mode) {
        return sysmgrcmi_get_core_entry(1, entity, name, instance, mode,
                                        &entry_);
    }
    sysmgrcmi_core_entry entry_{};
};

// Each refused call must return before anything is sent to the switch. The last call passes the
// checks, and the call count of 1 shows that it did reach the switch.
TEST_F(CoreEntryTest, ArgumentChecksComeFirstAndInOrder) {
    // Without a core directory a call that gets past the checks answers not found, so a check made
    // too late would show up as the wrong code.
    sim_set_directory_count(3);  // no core directory either
    sysmgrcmi_core_entry e{};
    EXPECT_EQ(sysmgrcmi_get_core_entry(1, kModule1, "p", 1, 3, nullptr),
              SYSMGRCMI_ERR_INVALID_ARG);
    // Entry, name and instance are all valid here, which leaves mode 0 as the one reason for the
    // refusal.
    EXPECT_EQ(sysmgrcmi_get_core_entry(1, kModule1, "p", 1, 0, &e),
              SYSMGRCMI_ERR_INVALID_ARG);
    EXPECT_EQ(sysmgrcmi_get_core_entry(1, kModule1, "p", 1,
                                       SYSMGRCMI_CORE_GETNEXT, nullptr),
              SYSMGRCMI_ERR_INVALID_ARG);
    // GET counts instances from 1, so 0 names no archive and is refused as an argument, not
    // answered as not found.
    EXPECT_EQ(
        sysmgrcmi_get_core_entry(1, kModule1, "p", 0, SYSMGRCMI_CORE_GET, &e),
        SYSMGRCMI_ERR_INVALID_ARG);
    EXPECT_EQ(sysmgrcmi_get_core_entry(1, kModule1, nullptr, 1,
                                       SYSMGRCMI_CORE_GETNEXT, &e),
              SYSMGRCMI_ERR_INVALID_ARG);
    EXPECT_EQ(sim_call_count(), 0u) << "no exchange before the checks pass";
    // The same instance 0 is valid for GETNEXT, where it stands before the first archive of the
    // process. This call therefore fails later, for want of a core directory.
    EXPECT_EQ(sysmgrcmi_get_core_entry(1, kModule1, "p", 0,
                                       SYSMGRCMI_CORE_GETNEXT, &e),
              SYSMGRCMI_ERR_NOT_FOUND);
    // Fatal on failure, because the next lines dereference the first recorded call.
    ASSERT_EQ(sim_call_count(), 1u);
    EXPECT_EQ(sim_call_at(0)->msg_code, 0x577u);
    EXPECT_EQ(sysmgrcmi::load_be32(sim_call_at(0)->request,
                                   SYSMGR_DIR_REQUEST_VALUE_OFFSET),
              0u)
        << "request value 0";
}

// Module 1 and "alpha" accept two of the four archives: 0x202 fails the id prefix 0x1 and beta
// fails the name. Catalogue order puts pid 20 first and pid 100 second, so instance 2 is pid 100
// and instance 3 is past the end.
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
    // Taken after a successful call, so the failing call below would have real values to
    // overwrite.
    sysmgrcmi_core_entry before = entry_;
    EXPECT_EQ(get(kModule1, "alpha", 3, SYSMGRCMI_CORE_GET),
              SYSMGRCMI_ERR_NOT_FOUND);
    EXPECT_EQ(memcmp(&before, &entry_, sizeof entry_), 0) << "entry untouched";
    EXPECT_EQ(get(kUnknownEntity, "alpha", 1, SYSMGRCMI_CORE_GET),
              SYSMGRCMI_ERR_NOT_FOUND);
    // Instances are counted within the module and name asked for: 0x202 is the first match here,
    // although two alpha archives of module 1 sort before it.
    ASSERT_EQ(get(kModule2, "alpha", 1, SYSMGRCMI_CORE_GET), 0u);
    EXPECT_EQ(entry_.pid, 5);
    EXPECT_EQ(entry_.mod_num, 2u);
}

// GET counts whatever the filter takes, even where the parsed module or process differs from the
// one asked for. A caller has to read the entry to learn which archive it got.
TEST_F(CoreEntryTest, GetMatchesLoosely) {
    // Module 1's prefix 0x1 also takes in 0x10 (module 0, sorts first) and
    // 0x1A05 (module 26, sorts last); alpha also matches alphabet.
    add_all({"c_0x10_alpha_log.1.tar.gz", "c_0x102_alphabet_log.2.tar.gz",
             "c_0x1A05_alpha_log.3.tar.gz"});
    // Gives module 26 an entity index, with module 1 still at 22. Module 26 then lands on 22 + 25
    // = 47, as the last check expects.
    sim_set_entity_map(22, 32);
    // Id 0x10 shifted right by 8 bits is 0, so instance 1 is an archive of module 0. The call
    // fails there and does not move on to the next match, and instance 2 below still counts the
    // failed one.
    ASSERT_EQ(get(kModule1, "alpha", 1, SYSMGRCMI_CORE_GET),
              SYSMGRCMI_ERR_NOT_FOUND)
        << "module 0 has no entity index";
    ASSERT_EQ(get(kModule1, "alpha", 2, SYSMGRCMI_CORE_GET), 0u);
    EXPECT_STREQ(entry_.proc_name, "alphabet");
    EXPECT_EQ(entry_.mod_num, 1u);
    // 0x1A05 >> 8 is 0x1A, or 26. The entry reports that module and its entity index, not the
    // module 1 of the request.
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

// Drives the walk as a caller would: each reply's entity, name and instance become the next key,
// and the not found answer ends it.
TEST_F(CoreEntryTest, WholeGetNextWalkVisitsEveryArchiveOnceInOrder) {
    // Listed in an order other than the catalogue's.
    for (auto it = kCatalogue.rbegin(); it != kCatalogue.rend(); ++it) add(*it);
    // Neither of these may show up in the walk. If the finished archive were listed, pid 8 would
    // appear among the zz visits.
    add("s_0x102_zz_log.8.tar.gz.done");
    add("stray.txt");

    // From "before everything": unknown entity (module 0), empty name.
    uint32_t entity = kUnknownEntity, instance = 0;
    std::string name;
    std::vector<std::pair<uint32_t, int32_t>> visited;  // (module, pid)
    // Eight archives need nine calls, the last one answering not found. The bound stops a walk
    // that fails to advance, and the comparison below then reports the repeated visits.
    for (int guard = 0; guard < 50; ++guard) {
        uint32_t rc = 0;
        EXPECT_NO_RESOURCE_CHANGE(
            rc = get(entity, name.c_str(), instance, SYSMGRCMI_CORE_GETNEXT));
        // Not found is the normal end of a walk; the assertion after it turns any other error into
        // a failure.
        if (rc == SYSMGRCMI_ERR_NOT_FOUND) break;
        ASSERT_EQ(rc, 0u);
        visited.emplace_back(entry_.mod_num, entry_.pid);
        // The three values of the key go forward together. Keeping an old instance with a new
        // name, for example, would skip archives of that process.
        entity = entry_.entity_index;
        name = entry_.proc_name;
        instance = entry_.instance;
    }
    // Within module 1 the shorter process names come first: a, then zz, abc and my_proc. Pid 12
    // follows 7, although as plain text "12" would sort before "7".
    const std::vector<std::pair<uint32_t, int32_t>> expected = {
        {1, 9}, {1, 4}, {1, 7}, {1, 12}, {1, 3}, {1, 55}, {2, 1}, {3, 2}};
    EXPECT_EQ(visited, expected);
}

// Jumps straight to single keys, among them keys with no archive of their own such as bb on module
// 1, which must lead to the next place in the order.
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
        // Cleared so that values left by the previous case cannot satisfy the checks of this one.
        entry_ = {};
        ASSERT_EQ(get(c.entity, c.name, c.instance, SYSMGRCMI_CORE_GETNEXT),
                  c.rc);
        // The not found case has a null want_name and nothing to compare.
        if (c.rc != 0) continue;
        EXPECT_STREQ(entry_.proc_name, c.want_name);
        EXPECT_EQ(entry_.pid, c.want_pid);
        EXPECT_EQ(entry_.instance, c.want_instance);
    }
}

// Names that give no walk key still pass the listing filter, so the walk has to step over them
// both inside the module it is on and on its way to the next one.
TEST_F(CoreEntryTest, GetNextPassesOverBrokenNamesOfEveryModule) {
    add_all({"s_0x102_nolog.1.tar.gz", "s_0x102.tar.gz", "nounderscore.tar.gz",
             "s_0x102_b_log.1.tar.gz", "s_0x202_broken.tar.gz",
             "s_0x202_c_log.2.tar.gz"});
    ASSERT_EQ(get(kModule1, "", 0, SYSMGRCMI_CORE_GETNEXT), 0u);
    EXPECT_STREQ(entry_.proc_name, "b");
    // Past b, module 2's broken name is passed over, not stopped at.
    ASSERT_EQ(get(kModule1, "b", 1, SYSMGRCMI_CORE_GETNEXT), 0u);
    EXPECT_STREQ(entry_.proc_name, "c");
    // c is the last archive that has a key. The broken names that remain must not turn the end of
    // the walk into another error.
    EXPECT_EQ(get(kModule2, "c", 1, SYSMGRCMI_CORE_GETNEXT),
              SYSMGRCMI_ERR_NOT_FOUND);
}

// The sample switch's archives (examples/switch/cores), and its walk.
const std::vector<std::string> kSampleSwitch = {
    "core_0x102_fcdomain_log.15003.tar.gz",
    "core_0x102_fcdomain_log.4127.tar.gz",
    "core_0x102_port_mgr_log.3310.tar.gz",
    "core_0x102_snmpd_log.911.tar.gz",
    "core_0x102_zone_log.2201.tar.gz",
    "core_0x102_zone_log.2250.tar.gz.done",
    "core_0x202_fspf_log.1201.tar.gz",
    "core_0x202_fspf_log.1377.tar.gz",
    "core_0x202_port_mgr_log.880.tar.gz",
    "core_0x202_zone_log.2450.tar.gz",
    "core_0x502_fcdomain_log.5120.tar.gz",
    "core_0x502_snmpd_log.604.tar.gz",
    "core_0x502_vsan_mgr_log.7012.tar.gz",
    "fcdomain_trace.txt",
};

// One step of a walk. Equality lets whole walks be compared as vectors, and the stream operator
// below makes a mismatch readable in the test output.
struct Visit {
    uint32_t module;
    std::string name;
    int32_t pid;
    uint32_t instance;
    bool operator==(const Visit &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Visit &v) {
    return out << "(" << v.module << ", " << v.name << ", pid " << v.pid
               << ", #" << v.instance << ")";
}

// Twelve of the fourteen sample names: the .done archive and the text file are left out. Length
// decides before bytes, so zone (4) precedes snmpd (5) and fcdomain (8); port_mgr is also 8 long
// and follows fcdomain by its bytes.
std::vector<Visit> sample_walk() {
    return {{1, "zone", 2201, 1},     {1, "snmpd", 911, 1},
            {1, "fcdomain", 4127, 1}, {1, "fcdomain", 15003, 2},
            {1, "port_mgr", 3310, 1}, {2, "fspf", 1201, 1},
            {2, "fspf", 1377, 2},     {2, "zone", 2450, 1},
            {2, "port_mgr", 880, 1},  {5, "snmpd", 604, 1},
            {5, "fcdomain", 5120, 1}, {5, "vsan_mgr", 7012, 1}};
}

// A whole walk from before everything, at most names + 1 calls.
std::vector<Visit> whole_walk(size_t names, uint32_t &last_result) {
    uint32_t entity = kUnknownEntity, instance = 0;
    std::string name;
    std::vector<Visit> visited;
    // Stays 0 if the loop runs out before the walk ends. Callers check for not found afterwards,
    // which tells a finished walk from one that keeps repeating itself.
    last_result = 0;
    for (size_t calls = 0; calls <= names + 1; ++calls) {
        // A fresh zeroed entry for each step, so a field the call failed to fill cannot pass with
        // the value of the step before.
        sysmgrcmi_core_entry e{};
        EXPECT_NO_RESOURCE_CHANGE(
            last_result = sysmgrcmi_get_core_entry(
                1, entity, name.c_str(), instance, SYSMGRCMI_CORE_GETNEXT, &e));
        if (last_result != 0) break;
        visited.push_back({e.mod_num, e.proc_name, e.pid, e.instance});
        entity = e.entity_index;
        name = e.proc_name;
        instance = e.instance;
    }
    return visited;
}

TEST_F(CoreEntryTest, WholeWalksVisitEveryKeyableArchiveOnceAndEnd) {
    // The longest name that fits the entry's field with its terminator, and one byte more. A
    // longer name could not be handed back whole as the next key, so the walk passes over it.
    const std::string longest_proc(SYSMGRCMI_PROC_NAME_SIZE - 1, 'p'),
        too_long_proc(SYSMGRCMI_PROC_NAME_SIZE, 'p');
    struct Case {
        const char *what;
        std::vector<std::string> names;
        std::vector<Visit> walk;
    } cases[] = {
        {"the sample switch", kSampleSwitch, sample_walk()},
        {"process names of 99 and 100 bytes",
         {"core_0x102_" + too_long_proc + "_log.106.tar.gz",
          "core_0x102_" + longest_proc + "_log.99.tar.gz",
          "core_0x102_ab_log.5.tar.gz",
          "core_0x102_" + too_long_proc + "x_log.107.tar.gz",
          "core_0x202_b_log.1.tar.gz"},
         {{1, "ab", 5, 1}, {1, longest_proc, 99, 1}, {2, "b", 1, 1}}},
        {"dots in leads and process names",
         {"core_0x102_x.y_log.9.tar.gz", "core_0x102_ab_log.5.tar.gz",
          "core_0x102_python3.11_log.3.tar.gz", "a.b_0x102_zz_log.4.tar.gz",
          "a.b_0x102_ab_log.6.tar.gz", "core_0x202_q_log.1.tar.gz"},
         {{1, "ab", 6, 1},  // the lead's '.' orders it first
          {1, "ab", 5, 2},
          {1, "zz", 4, 1},
          {1, "x.y", 9, 1},
          {1, "python3.11", 3, 1},
          {2, "q", 1, 1}}},
        {"several low id bytes on one module",
         {"core_0x102_a_log.1.tar.gz", "core_0x101_zzzzzzzzzz_log.5.tar.gz",
          "core_0x105_bb_log.2.tar.gz", "core_0x1FF_a_log.3.tar.gz",
          "core_0x100_a_log.8.tar.gz", "core_0x2AB_c_log.4.tar.gz"},
         {{1, "a", 8, 1},
          {1, "a", 1, 2},
          {1, "a", 3, 3},
          {1, "bb", 2, 1},
          {1, "zzzzzzzzzz", 5, 1},
          {2, "c", 4, 1}}},
        {"ids with leading zeros",
         {"h_0x000102_zz_log.1.tar.gz", "h_0x102_zzzz_log.2.tar.gz",
          "h_0x0202_zz_log.3.tar.gz"},
         {{1, "zz", 1, 1}, {1, "zzzz", 2, 1}, {2, "zz", 3, 1}}},
        {"modules without an entity index",
         [] {
             auto names = kSampleSwitch;
             // 0x10 >> 8 is 0. Of the four names added here only the one of module 3 has an entity
             // index, so it alone adds a visit.
             names.push_back("core_0x10_a_log.1.tar.gz");      // module 0
             names.push_back("core_0x1102_a_log.2.tar.gz");    // module 17
             names.push_back("core_0xFF02_zz_log.3.tar.gz");   // module 255
             names.push_back("core_0x302_port_log.4.tar.gz");  // module 3
             return names;
         }(),
         [] {
             auto walk = sample_walk();
             // Position 9 comes after the five visits of module 1 and the four of module 2, and
             // before module 5.
             walk.insert(walk.begin() + 9, {3, "port", 4, 1});
             return walk;
         }()},
        {"malformed names of higher modules",
         [] {
             auto names = kSampleSwitch;
             for (const char *n :
                  {"core_0x302_nolog.5.tar.gz", "core_0x302.tar.gz",
                   "core_0x302_p_log.3_log.4.tar.gz",
                   "core_0x302_p_log.x_y.tar.gz", "core_0x302__log.3.tar.gz",
                   "core_0x302_p_log.tar", "tar.gz_0x302_p_log.6",
                   "core_0x202_log.1.tar.gz",
                   "core_0x99999999999_p_log.1.tar.gz", "core_0x401_.tar.gz",
                   // strtoul reads module 1, the parse's strtol 0xFF
                   "core_0x80000102_q_log.1.tar.gz"})
                 names.push_back(n);
             return names;
         }(),
         [] {
             auto walk = sample_walk();
             // Of the names added above, core_0x302__log.3.tar.gz is the one that yields a key. An
             // empty process name is a valid key, whereas a name without a proper "_log." part is
             // not.
             walk.insert(walk.begin() + 9, {3, "", 3, 1});
             return walk;
         }()},
        {"everything at once",
         {"core_0x102_" + too_long_proc + "_log.1.tar.gz",
          "core_0x101_a.b_log.2.tar.gz", "x.y_0x1FF_a.b_log.3.tar.gz",
          "core_0x000103_my_proc_log.4.tar.gz", "core_0x10_a_log.5.tar.gz",
          "core_0x202_nolog.6.tar.gz", "core_0x2_a_log.7.tar.gz",
          "core_0x203_b_log.8.tar.gz", "core_0x302_b_log.9.tar.gz.done",
          "c_0x302_b_log.10.tar.gz"},
         {{1, "a.b", 2, 1},
          {1, "a.b", 3, 2},
          {1, "my_proc", 4, 1},
          {2, "b", 8, 1},
          {3, "b", 10, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one directory, so each starts by emptying it. The star stands outside
        // the quotes for the shell to expand, and -f keeps the command successful when there is
        // nothing to remove.
        ASSERT_EQ(system(("rm -f '" + dir_ + "'/*").c_str()), 0);
        add_all(c.names);
        uint32_t last = 0;
        const std::vector<Visit> walk = whole_walk(c.names.size(), last);
        // Checked apart from the visits, because a walk can give the right visits and still end
        // with some other error.
        EXPECT_EQ(last, SYSMGRCMI_ERR_NOT_FOUND) << "the walk ends";
        EXPECT_EQ(walk, c.walk);
    }
}

TEST_F(CoreEntryTest, CoreDirectoryPathThatDoesNotFitIsNoDirectory) {
    // 99 characters still name the directory; at 100 the core calls answer
    // as for a missing one, not from a cut path.
    constexpr size_t kLongest = SYSMGRCMI_DIR_PATH_SIZE - 1;
    std::string deep = dir_;
    // Leaves the path at 95 or 96 characters, room for one more slash and a short last part. The
    // levels are made one by one because mkdir creates just the last component of a path.
    while (deep.size() + 2 < kLongest - 2) {
        deep += "/d";
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    // Fills up to exactly 99 characters: from 95 it adds a slash and three letters, from 96 a
    // slash and two.
    deep += "/" + std::string(kLongest - 1 - deep.size(), 'e');
    ASSERT_EQ(deep.size(), kLongest);
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep;
    const std::string name = "c_0x102_p_log.1.tar.gz";
    ASSERT_EQ(system(("touch '" + deep + "/" + name + "'").c_str()), 0);
    sim_set_directory(6, deep.c_str());
    EXPECT_EQ(get(kModule1, "p", 1, SYSMGRCMI_CORE_GET), 0u);
    EXPECT_EQ(get(kModule1, "", 0, SYSMGRCMI_CORE_GETNEXT), 0u);
    const char *path = nullptr;
    EXPECT_EQ(sysmgrcmi_core_uri_to_path(1, "core://1/1", &path), 0u);

    // Cutting this path to 99 characters would give the directory made above, which holds the same
    // archive. A call that worked from a cut path would thus succeed, and the not found answers
    // rule that out.
    const std::string longer = deep + "f";  // 100 characters
    ASSERT_EQ(mkdir(longer.c_str(), 0755), 0);
    ASSERT_EQ(system(("touch '" + longer + "/" + name + "'").c_str()), 0);
    sim_set_directory(6, longer.c_str());
    EXPECT_EQ(get(kModule1, "p", 1, SYSMGRCMI_CORE_GET),
              SYSMGRCMI_ERR_NOT_FOUND);
    EXPECT_EQ(get(kModule1, "", 0, SYSMGRCMI_CORE_GETNEXT),
              SYSMGRCMI_ERR_NOT_FOUND);
    // A known value in place of the path from the earlier success, to show that the failing call
    // leaves the caller's pointer alone.
    path = "untouched";
    EXPECT_EQ(sysmgrcmi_core_uri_to_path(1, "core://1/1", &path),
              SYSMGRCMI_ERR_NOT_FOUND);
    EXPECT_STREQ(path, "untouched");
}

// Each row fails at a different stage: no entity index, a name that cannot be parsed, an archive
// that cannot be examined, or an instance past the last match. The entry may be written once all
// of them have passed.
TEST_F(CoreEntryTest, FailuresLeaveTheEntryUntouched) {
    add("s_0x102_pp_log.1.tar.gz");
    add("s_0x10_zero_log.1.tar.gz");  // module 0: no entity index
    add("s_0x102_q.tar.gz");          // no last '_' after the second
    add("s_0x102_nodot.tar.gz_x");    // no '.' after the last '_'
    // A link that points to itself. Its name parses well and the listing shows it, but following
    // it fails with ELOOP, so the error comes from the archive and not from its name.
    ASSERT_EQ(symlink("s_0x102_loop_log.1.tar.gz",
                      path_of("s_0x102_loop_log.1.tar.gz").c_str()),
              0);
    // A nonzero byte in the whole entry reveals a stray write even where the call would store zero
    // or an empty string.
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
    // This path was never created. The lookup still succeeds because the switch reports it, and
    // the listing then fails, which must give the errno code and not the not found of a missing
    // core directory.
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
    // A directory that can be read but holds no archives is no failure, so the answer is plain not
    // found.
    EXPECT_EQ(get(kModule1, "p", 0, SYSMGRCMI_CORE_GETNEXT),
              SYSMGRCMI_ERR_NOT_FOUND);
}

TEST_F(CoreEntryTest, UnreadableDirectoryGivesEaccesEvenForRoot) {
    add("s_0x102_p_log.1.tar.gz");
    // The archive is added first, since an unprivileged user could no longer create it once the
    // mode is 0.
    ASSERT_EQ(chmod(dir_.c_str(), 0), 0);
    // Privileges given up cannot be taken back by the same process, so the call is made in a child
    // and the other tests keep theirs.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The group is changed before the user, because without root the group change would be
    // refused. Exit status 3 means the privileges could not be dropped, which keeps it apart from
    // a wrong answer, status 1.
    if (child == 0) {
        // Drop privileges: root would read the directory regardless.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        sysmgrcmi_core_entry e{};
        uint32_t rc = sysmgrcmi_get_core_entry(1, kModule1, "p", 1,
                                               SYSMGRCMI_CORE_GET, &e);
        // Ends the child at once, without running the fixture's teardown or the rest of the test
        // program a second time.
        _exit(rc == SYSMGRCMI_ERRNO_CODE(EACCES) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Restored before the status is asserted, because a fatal assertion leaves the test at once
    // and the directory would stay unreadable for the cleanup.
    chmod(dir_.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(CoreEntryTest, NamesBreakingTheGrammarAreAnsweredWithoutHarm) {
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
    // Ids of zero to twenty ones. None, one or two give module 0, three give 0x111 and module 1,
    // and four to eight give module 17 (0x1111 >> 8 is 0x11). Longer ones exceed 32 bits, read as
    // the maximum and give module 255.
    for (size_t n = 0; n <= 20; ++n)
        names.push_back("i_0x" + std::string(n, '1') + "_p_log.1.tar.gz");
    add_all(names);
    // The walk hands out the module-1 names it can key (an empty process
    // name first, then p's by catalogue order: pids 0, 0, 1, the maximum,
    // then id 0x111) and ends; module 0's, 17's and 255's are passed over.
    uint32_t last = 0;
    const std::vector<Visit> walk = whole_walk(names.size(), last);
    EXPECT_EQ(last, SYSMGRCMI_ERR_NOT_FOUND) << "the walk ends";
    // The first two p visits have no digits where the pid belongs, so they read as 0. The third is
    // the name with 200 z's after .tar.gz: the filter accepts text after that ending, and the pid
    // is still 1.
    const std::vector<Visit> expected_walk = {
        {1, "", 0, 1},  {1, "p", 0, 1},         {1, "p", 0, 2},
        {1, "p", 1, 3}, {1, "p", INT32_MAX, 4}, {1, "p", 1, 5}};
    EXPECT_EQ(walk, expected_walk);
    // GET counts what the filter takes under "p" and 0x1, in catalogue
    // order: ids 0x1, 0x1ZZ and 0x11 first (module 0: no entity index),
    // then 0x102's, 0x111 and 0x1111 (module 17: none either).
    struct GetCase {
        // Archives that cannot be answered keep their place in the count: the first three fail,
        // yet the first good one is instance 4.
        uint32_t instance;
        uint32_t rc;
        std::string proc;
        int32_t pid;
    } const gets[] = {
        {1, SYSMGRCMI_ERR_NOT_FOUND, "", 0},
        {2, SYSMGRCMI_ERR_NOT_FOUND, "", 0},
        {3, SYSMGRCMI_ERR_NOT_FOUND, "", 0},
        {4, 0, "p", 0},
        {5, 0, "p", 0},
        {6, 0, "p", 1},
        {7, 0, "p", INT32_MAX},
        // Cut to the record's 99 bytes.
        {8, 0, std::string(SYSMGRCMI_PROC_NAME_SIZE - 1, 'p'), 1},
        {9, 0, "p", 1},
        {10, SYSMGRCMI_ERR_NOT_FOUND, "", 0},
    };
    for (const auto &g : gets) {
        SCOPED_TRACE(g.instance);
        entry_ = {};
        ASSERT_EQ(get(kModule1, "p", g.instance, SYSMGRCMI_CORE_GET), g.rc);
        if (g.rc != 0) continue;
        EXPECT_EQ(entry_.entity_index, kModule1);
        EXPECT_EQ(entry_.mod_num, 1u);
        EXPECT_EQ(entry_.instance, g.instance);
        // Instance 8 is the 200-byte name. GET can return it shortened because the caller goes on
        // by number, while the walk above leaves it out.
        EXPECT_EQ(entry_.proc_name, g.proc);
        EXPECT_EQ(entry_.pid, g.pid);
    }
    // A long pid reads as the 32-bit maximum on every build.
    ASSERT_EQ(get(kModule1, "p_log.99999999999999999999.tar.gz", 1,
                  SYSMGRCMI_CORE_GET),
              0u);
    // The name argument is matched as text within the file name, not just against the process
    // part. This long piece therefore selects a single archive, the one that was instance 7 under
    // "p".
    EXPECT_EQ(entry_.pid, INT32_MAX);
}

}  // namespace
