// swmgmt's core commands: cores (filters, order, each row's own path),
// core and core-path (exact answers only), bad URIs, a missing or
// unreadable core directory, and times after 2038.

#include <map>
#include <set>

#include "swmgmt_harness.h"
#include "sysmgrcmi.h"

namespace {

using namespace swmgmt_harness;

// ---- The sample's archives ---------------------------------------------

struct CoreRow {
    int module;
    const char *process;
    int instance, pid;
    const char *taken;
};
const std::vector<CoreRow> kCoreRows = {
    {1, "zone", 1, 2201, "2026-10-11T03:02:44Z"},
    {1, "snmpd", 1, 911, "2026-09-28T22:45:10Z"},
    {1, "fcdomain", 1, 4127, "2026-11-02T08:14:05Z"},
    {1, "fcdomain", 2, 15003, "2026-11-20T17:40:51Z"},
    {1, "port_mgr", 1, 3310, "2026-12-01T11:09:30Z"},
    {2, "fspf", 1, 1201, "2026-11-05T06:30:00Z"},
    {2, "fspf", 2, 1377, "2026-11-06T06:31:12Z"},
    {2, "zone", 1, 2450, "2026-12-15T09:59:59Z"},
    {2, "port_mgr", 1, 880, "2026-10-30T14:20:09Z"},
    {5, "snmpd", 1, 604, "2026-08-19T12:00:41Z"},
    {5, "fcdomain", 1, 5120, "2026-12-20T19:05:33Z"},
    {5, "vsan_mgr", 1, 7012, "2026-12-18T01:23:45Z"},
};

std::string own_path(const CoreRow &c) {
    return "/tmp/switch/cores/core_0x" + std::to_string(c.module) + "02_" +
           c.process + "_log." + std::to_string(c.pid) + ".tar.gz";
}

// The sample switch's archives hold real cores of the crashing programs:
// one signature per fault, the same for each of a program's archives, named
// by its function from the sample's symbol store; vsan_mgr's archive (no
// program's) has none.  A build without the core reader says so of each.
TEST(Swmgmt, SampleSwitchsCoresGroupBySignature) {
    // Without the reader, "backtrace" is no command of core's.
    const bool reader =
        swmgmt({"core", "backtrace", "--help"})
            .out.find("Usage: swmgmt core backtrace") != std::string::npos;
    Outcome r =
        swmgmt({"--json", "cores", "--group", "signature", "--symbols",
                "/tmp/switch/symbols", "--cache", "/tmp/sample-signatures"});
    ASSERT_EQ(r.status, 0) << r.err;
    json j = document(r);
    if (!reader) {
        ASSERT_EQ(j["count"], 1) << r.out;
        EXPECT_TRUE(j["rows"][0]["signature"].is_null());
        EXPECT_EQ(j["unanalysed"].size(), 12u);
        for (const auto &u : j["unanalysed"])
            EXPECT_NE(u["reason"].get<std::string>().find("no core reader"),
                      std::string::npos)
                << u;
        return;
    }
    const std::map<std::string, std::pair<int, std::string>> faults = {
        {"fcdomain", {3, "principal_write (fcdomain.c:"}},
        {"zone", {2, "zone_check (zone.c:"}},
        {"port_mgr", {2, "port_state_update (port_mgr.c:"}},
        {"snmpd", {2, "swutil_table_lookup (swutil.c:"}},
        {"fspf", {2, "spf_visit (fspf.c:"}}};
    ASSERT_EQ(j["count"], 6) << r.out;
    std::set<std::string> signatures;
    for (size_t i = 0; i < 5; ++i) {
        const json &g = j["rows"][i];
        const auto f = faults.find(g["processes"].get<std::string>());
        ASSERT_NE(f, faults.end()) << g;
        EXPECT_EQ(g["count"], f->second.first) << g;
        EXPECT_EQ(g["top_frame"].get<std::string>().rfind(f->second.second, 0),
                  0u)
            << g;
        signatures.insert(g["signature"].get<std::string>());
    }
    EXPECT_EQ(signatures.size(), 5u);
    EXPECT_TRUE(j["rows"][5]["signature"].is_null());
    EXPECT_EQ(j["rows"][5]["processes"], "vsan_mgr");
    // The backtrace of one, its fault's line first.
    r = swmgmt({"--json", "core", "backtrace", "--symbols",
                "/tmp/switch/symbols", "core://1/4127"});
    ASSERT_EQ(r.status, 0) << r.err;
    j = document(r);
    EXPECT_EQ(j["machine"], "i386");
    EXPECT_EQ(j["rows"][0]["function"], "principal_write");
    EXPECT_EQ(j["member"], "core.4127");
}

TEST(Swmgmt, CoresWalksEveryArchiveWithItsOwnPath) {
    json j = document(swmgmt({"--json", "cores"}));
    ASSERT_EQ(j["rows"].size(), kCoreRows.size()) << j.dump();
    EXPECT_EQ(j["count"], kCoreRows.size());
    for (size_t i = 0; i < kCoreRows.size(); ++i) {
        const json &row = j["rows"][i];
        const CoreRow &c = kCoreRows[i];
        EXPECT_EQ(row["module"], c.module) << i;
        EXPECT_EQ(row["entity_index"], 21 + c.module) << i;
        EXPECT_EQ(row["process"], c.process) << i;
        EXPECT_EQ(row["instance"], c.instance) << i;
        EXPECT_EQ(row["pid"], c.pid) << i;
        EXPECT_EQ(row["taken"], c.taken) << i;
        EXPECT_EQ(row["path"], own_path(c)) << i;
    }
    Outcome r = swmgmt({"cores"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> l = lines(r.out);
    ASSERT_EQ(l.size(), 1 + kCoreRows.size() + 3) << r.out;
    EXPECT_EQ(l.front().rfind("MODULE", 0), 0u);
    EXPECT_EQ(l[l.size() - 2], "12 archives");
    EXPECT_EQ(l.back().rfind("301674 bytes in all; file system: ", 0), 0u)
        << l.back();
    EXPECT_EQ(r.out.find(".done"), std::string::npos);
    EXPECT_EQ(r.out.find("trace"), std::string::npos);

    r = swmgmt({"cores", "--no-legend"});
    EXPECT_EQ(lines_of(r.out), kCoreRows.size()) << r.out;
    EXPECT_EQ(r.out.find("MODULE"), std::string::npos);
    EXPECT_EQ(r.out.find("archives"), std::string::npos);
}

// Filters, order and the options' spellings: short, long, --opt=value;
// matches as coredumpctl takes them (a word of digits is a pid, any other a
// process name) and -n, at most that many rows of the order shown.
TEST(Swmgmt, CoresFiltersAndOrders) {
    struct Case {
        std::vector<std::string> args;
        std::vector<int> pids;
    };
    const std::vector<Case> cases = {
        {{"cores", "--module", "2"}, {1201, 1377, 2450, 880}},
        {{"cores", "--module=2"}, {1201, 1377, 2450, 880}},
        {{"cores", "-m", "2", "-r"}, {880, 2450, 1377, 1201}},
        {{"cores", "-p", "fcdomain"}, {4127, 15003, 5120}},
        {{"cores", "--process=snmpd", "--module", "5"}, {604}},
        {{"cores", "--pid", "911"}, {911}},
        {{"cores", "--pid=91"}, {}},
        {{"cores", "--since", "2026-12-01T11:09:30Z"},
         {3310, 2450, 5120, 7012}},
        {{"cores", "--since=2026-12-16", "--until", "2026-12-18T01:23:45Z"},
         {7012}},
        {{"cores", "--until", "@1787140841"}, {604}},
        {{"cores", "-1"}, {5120}},
        {{"cores", "--latest", "--module", "2"}, {2450}},
        {{"cores", "--sort=time", "-m", "1"}, {911, 2201, 4127, 15003, 3310}},
        {{"cores", "--sort", "time", "-r", "-m", "1"},
         {3310, 15003, 4127, 2201, 911}},
        {{"cores", "--sort=name", "-m", "2"}, {1201, 1377, 880, 2450}},
        {{"cores", "--sort=module", "-p", "zone"}, {2201, 2450}},
        {{"-j", "cores", "-p", "nothing"}, {}},
        {{"cores", "-S", "2026-12-16", "-U", "2026-12-18T01:23:45Z"}, {7012}},
        {{"cores", "fspf"}, {1201, 1377}},
        {{"cores", "1201"}, {1201}},
        {{"cores", "01201"}, {1201}},
        {{"cores", "zone", "-m", "2"}, {2450}},
        {{"cores", "-m", "2", "--", "zone"}, {2450}},
        {{"cores", "911", "--pid", "911"}, {911}},
        {{"cores", "snmpd", "-p", "snmpd", "--no-pager"}, {911, 604}},
        {{"cores", "--sort=time", "-m", "1", "-n", "3"}, {911, 2201, 4127}},
        {{"cores", "-n", "2", "--sort", "time", "-r"}, {5120, 7012}},
        {{"cores", "-n", "0"}, {}},
        {{"cores", "-n", "99", "-p", "zone"}, {2201, 2450}},
        {{"cores", "-1", "-n", "5"}, {5120}},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const auto &a : c.args) line += a + " ";
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--json");
        Outcome r = swmgmt(args);
        ASSERT_EQ(r.status, 0) << line << r.err;
        json j = document(r);
        std::vector<int> pids;
        for (const auto &row : j["rows"]) pids.push_back(row["pid"]);
        EXPECT_EQ(pids, c.pids) << line;
        EXPECT_EQ(j["count"], c.pids.size()) << line;
    }
    Outcome r = swmgmt({"cores", "--pid", "91"});
    EXPECT_EQ(r.status, 0) << "an empty answer is an answer";
    EXPECT_NE(r.out.find("0 archives"), std::string::npos) << r.out;
    for (const std::vector<std::string> &bad :
         std::vector<std::vector<std::string>>{{"--sort=size"},
                                               {"--since=last week"},
                                               {"--since=1h"},
                                               {"--until=2026-02-30"},
                                               {"--module=x"},
                                               {"--pid=-"},
                                               {"--pid=-2147483649"},
                                               {"--pid=2147483648"},
                                               {"2147483648"},
                                               {"911", "--pid", "604"},
                                               {"zone", "-p", "fspf"},
                                               {"zone", "fspf"},
                                               {"-n", "x"},
                                               {"-n", "-1"},
                                               {"-n"}}) {
        std::vector<std::string> args = bad;
        args.insert(args.begin(), "cores");
        r = swmgmt(args);
        EXPECT_EQ(r.status, 2) << bad[0] << r.err;
        EXPECT_EQ(lines_of(r.err), 1u) << bad[0] << r.err;
    }
    // The totals are the rows shown.
    json j = document(swmgmt({"--json", "cores", "-n", "2"}));
    ASSERT_EQ(j["rows"].size(), 2u);
    EXPECT_EQ(j["total_bytes"], j["rows"][0]["size"].get<uint64_t>() +
                                    j["rows"][1]["size"].get<uint64_t>());
    j = document(swmgmt({"--json", "cores", "--group", "-n", "1"}));
    ASSERT_EQ(j["rows"].size(), 1u);
    EXPECT_EQ(j["total_bytes"], j["rows"][0]["bytes"]);
}

// TIME in every form (systemd.time(7)'s, and the ISO forms read as UTC
// whatever TZ says), local times in the zone TZ pins, relative times from
// now; cores --since and --until, inclusive.
TEST(Swmgmt, CoresTakesEveryTimeForm) {
    const auto now = static_cast<uint32_t>(time(nullptr));
    // 2020-01-01T09:30:00Z and 10:30:00Z (a Wednesday); two and a half
    // hours and half an hour ago.
    const std::string sw =
        make_switch("times", {{"core_0x102_a_log.1.tar.gz", 1577871000},
                              {"core_0x102_b_log.2.tar.gz", 1577874600},
                              {"core_0x102_c_log.3.tar.gz", now - 9000},
                              {"core_0x102_d_log.4.tar.gz", now - 1800}});
    struct Case {
        const char *tz;
        std::vector<std::string> args;
        std::vector<int> pids;
    };
    const std::vector<Case> cases = {
        {"CET-1", {"-S", "2020-01-01 11:00", "-U", "2020-01-01 12:00"}, {2}},
        {"UTC0", {"-S", "2020-01-01 11:00", "-U", "2020-01-01 12:00"}, {}},
        {"EST5", {"-S", "2020-01-01 04:00", "-U", "2020-01-01 05:00"}, {1}},
        {"EST5", {"--since", "2020-01-01 10:00 UTC", "-U", "2020-01-02"}, {2}},
        {"EST5", {"-S", "2020-01-01 10:30:00 +0000", "-U", "2020-01-02"}, {2}},
        {"EST5", {"-S", "2020-01-01T09:30:00", "-U", "2020-01-01"}, {}},
        {"EST5", {"-S", "2020-01-01T09:30:00", "-U", "2020-01-02"}, {1, 2}},
        {"CET-1",
         {"-S", "2020-01-01", "-U", "Wed 2020-01-01 10:30 +01:00"},
         {1}},
        {"UTC0", {"-S", "-1h", "-U", "now"}, {4}},
        {"UTC0", {"--since", "3h ago", "--until", "1h ago"}, {3}},
        {"UTC0", {"-S", "now", "-U", "+1d"}, {}},
        {"UTC0", {"-S", "@1577874600", "-U", "tomorrow"}, {2, 3, 4}},
    };
    for (const Case &c : cases) {
        Invocation how{{"--json", "cores"}, sw};
        how.args.insert(how.args.end(), c.args.begin(), c.args.end());
        const char *tz = c.tz;
        how.in_child = [tz] { setenv("TZ", tz, 1); };
        const Outcome r = run(how);
        ASSERT_EQ(r.status, 0) << c.args[1] << r.err;
        const json j = document(r);
        std::vector<int> pids;
        for (const auto &row : j["rows"]) pids.push_back(row["pid"]);
        EXPECT_EQ(pids, c.pids) << c.tz << " " << c.args[1];
    }
}

// ---- Exact answers -------------------------------------------------------

TEST(Swmgmt, CoreAnswersOnlyTheArchiveAskedFor) {
    const std::string ids =
        make_switch("ids", {{"core_0x102_fcdomain_log.11.tar.gz"},
                            {"core_0x102_fcdomain_log.12.tar.gz"},
                            {"core_0x1002_fcdomain_log.1601.tar.gz"},
                            {"zone_0x102_fspf_log.31.tar.gz"},
                            {"core_0x102_zone_log.32.tar.gz"}});
    struct Case {
        std::vector<std::string> args;
        std::string sw;
        int status;
        int pid;  // of the answer, when status 0
    };
    const std::vector<Case> cases = {
        {{"core", "1", "fcdomain", "2"}, kSample, 0, 15003},
        {{"core", "1", "fcdom", "1"}, kSample, 3, 0},
        {{"core", "2", "zone", "2"}, kSample, 3, 0},
        {{"core", "16", "fcdomain", "1"}, ids, 0, 1601},
        {{"core", "1", "fcdomain", "3"}, ids, 3, 0},
        {{"core", "1", "fcdomain", "2"}, ids, 0, 12},
        // The lead "zone" of another process's archive comes first in the
        // loose listing; the answer is still zone's own archive.
        {{"core", "1", "zone", "1"}, ids, 0, 32},
        {{"core", "1", "fspf", "1"}, ids, 0, 31},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const auto &a : c.args) line += a + " ";
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--json");
        Outcome r = swmgmt(args, c.sw);
        EXPECT_EQ(r.status, c.status) << line << r.err;
        json j = document(r);
        if (c.status == 0) {
            EXPECT_EQ(j["pid"], c.pid) << line;
            EXPECT_EQ(j["module"], std::stoi(c.args[1])) << line;
            EXPECT_EQ(j["process"], c.args[2]) << line;
            EXPECT_EQ(j["instance"], std::stoi(c.args[3])) << line;
            EXPECT_NE(j["path"].get<std::string>().find(
                          "_log." + std::to_string(c.pid) + ".tar.gz"),
                      std::string::npos)
                << line;
        } else {
            EXPECT_EQ(j["error"]["kind"], "no-such-archive") << line;
            EXPECT_EQ(lines_of(r.err), 1u) << line << r.err;
        }
    }
}

// core MODULE PROCESS N is the N-th row cores lists for that module and
// process, whatever loosely matching archives lie beside: a module-0
// archive whose id is module 2's prefix, a name holding another as a
// substring, and a 99-byte process name (the record's whole room).
TEST(Swmgmt, CoreCountsWhatCoresLists) {
    const std::string long_name(SYSMGRCMI_PROC_NAME_SIZE - 1, 'p');
    const std::string sw =
        make_switch("counts", {{"core_0x2_fspf_log.114.tar.gz", 1790000100},
                               {"core_0x202_fspf_log.1201.tar.gz", 1790000200},
                               {"core_0x202_fspf_log.1377.tar.gz", 1790000300},
                               {"core_0x202_xfspf_log.15.tar.gz"},
                               {"core_0x202_" + long_name + "_log.9.tar.gz"},
                               {"core_0x202_" + long_name + "_log.10.tar.gz"}});
    json all = document(swmgmt({"--json", "cores"}, sw));
    ASSERT_EQ(all["rows"].size(), 5u) << all.dump();
    for (const auto &row : all["rows"]) {
        const std::string process = row["process"];
        const std::string instance = std::to_string(row["instance"].get<int>());
        Outcome r = swmgmt({"--json", "core", "2", process, instance}, sw);
        ASSERT_EQ(r.status, 0) << process << " " << instance << r.err;
        EXPECT_EQ(document(r), json({{"command", "core"},
                                     {"module", row["module"]},
                                     {"entity_index", row["entity_index"]},
                                     {"process", row["process"]},
                                     {"instance", row["instance"]},
                                     {"pid", row["pid"]},
                                     {"taken", row["taken"]},
                                     {"size", row["size"]},
                                     {"type", row["type"]},
                                     {"path", row["path"]},
                                     {"warnings", json::array()}}))
            << process;
    }
    EXPECT_EQ(swmgmt({"core", "2", "fspf", "3"}, sw).status, 3);
    Outcome r = swmgmt({"core", "2", long_name + "p", "1"}, sw);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("1 to 99 bytes"), std::string::npos) << r.err;
}

// A walk the library ended on an error (a dangling link), or one that
// passed over an archive the listing holds, keeps its rows and says so:
// exit status 5 and a warning, never a whole answer.
TEST(Swmgmt, CoresWalkCutShortIsAPartialAnswer) {
    const std::string sw =
        make_switch("dangling", {{"core_0x102_a_log.1.tar.gz", 1790000000},
                                 {"core_0x102_a_log.2.tar.gz", 1790000500}});
    ASSERT_EQ(symlink("/tmp/cases/dangling/nowhere",
                      "/tmp/cases/dangling/cores/core_0x102_zz_log.3.tar.gz"),
              0);
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"--json", "cores"}, {"--json", "cores", "-1", "--sort=time"}}) {
        Outcome r = swmgmt(args, sw);
        EXPECT_EQ(r.status, 5) << args.back() << r.out << r.err;
        json j = document(r);
        // The count, and the archive named.
        ASSERT_EQ(j["warnings"].size(), 2u) << j.dump();
        EXPECT_NE(j["warnings"][0].get<std::string>().find("cores: the walk"),
                  std::string::npos)
            << j.dump();
        ASSERT_EQ(j["unlisted"].size(), 1u) << j.dump();
        EXPECT_EQ(j["unlisted"][0]["reason"], "passed-over");
        EXPECT_NE(r.err.find("swmgmt: warning: cores: the walk"),
                  std::string::npos)
            << r.err;
        ASSERT_FALSE(j["rows"].empty()) << j.dump();
        EXPECT_EQ(j["rows"].back()["pid"], 2) << j.dump();
    }
    Outcome r = swmgmt({"--json", "cores"}, sw);
    EXPECT_EQ(document(r)["rows"].size(), 2u);
}

// A status the platform cannot give for an archive (an I/O error here, a
// directory that can be listed but not searched) stops the walk: the rows
// before it stay, the failure is named, exit status 5; at the first archive
// it is the question's failure (exit status 1), never "0 archives".
TEST(Swmgmt, CoresWalkStoppedByAStatusFailureNamesIt) {
    const std::string sw =
        make_switch("statfault", {{"core_0x102_a_log.1.tar.gz", 1790000000},
                                  {"core_0x102_zz_log.3.tar.gz", 1790000300},
                                  {"core_0x202_b_log.4.tar.gz", 1790000400}});
    const std::string dir = "directory 6 /tmp/cases/statfault/cores\n";
    struct Case {
        std::string fault;  // the description's stat-fault line
        bool unsearchable;  // the core directory r-- for this user
        int status;
        std::vector<int> pids;  // the rows kept
        std::string named;      // in the warning or the error
    };
    const std::vector<Case> cases = {
        {"stat-fault 0x801E0005 zz_log\n", false, 5, {1}, "ERRNO_EIO"},
        {"stat-fault 0x801E0005\n", false, 1, {}, "ERRNO_EIO"},
        {"", true, 1, {}, "ERRNO_EACCES"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault + (c.unsearchable ? "unsearchable" : ""));
        testing_support::write_file(sw.c_str(), dir + c.fault);
        ASSERT_EQ(
            chmod("/tmp/cases/statfault/cores", c.unsearchable ? 0744 : 0755),
            0);
        if (c.unsearchable) {
            ASSERT_EQ(chmod(sw.c_str(), 0644), 0);
        }
        Outcome r =
            run({{"--json", "cores"}, sw, Stdout::kPipe, c.unsearchable});
        ASSERT_NE(r.status, 125) << "privileges could not be dropped";
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        const json j = document(r);
        if (c.status == 1) {
            EXPECT_EQ(j["error"]["syserr"]["name"], c.named) << j.dump();
            continue;
        }
        std::vector<int> pids;
        for (const auto &row : j["rows"]) pids.push_back(row["pid"]);
        EXPECT_EQ(pids, c.pids) << j.dump();
        ASSERT_EQ(j["warnings"].size(), 1u) << j.dump();
        EXPECT_NE(j["warnings"][0].get<std::string>().find(
                      "the walk ended early on " + c.named),
                  std::string::npos)
            << j.dump();
        // What the walk did not reach is not known to be unlisted.
        EXPECT_TRUE(j.contains("unlisted") && j["unlisted"].is_null())
            << j.dump();
    }
    ASSERT_EQ(chmod("/tmp/cases/statfault/cores", 0755), 0);
}

// What cores cannot list it reports, each archive with its name and why,
// in the warnings and in JSON's "unlisted": process names of 100 bytes or
// more, which the walk cannot key, and an archive the walk passed over (a
// dangling link) are passed over, counted as the subagent's corePassedOver
// counts them, and make the answer partial; the archives of modules
// without an entity index (0, 17) are no module's of this switch: reported,
// and the answer is whole.  The filter's module, process and pid choose
// what is reported too.
TEST(Swmgmt, CoresReportsWhatItCannotList) {
    const std::string q(SYSMGRCMI_PROC_NAME_SIZE, 'q'), r150(150, 'r');
    const std::string sw =
        make_switch("unkeyable", {{"core_0x202_fspf_log.1.tar.gz"},
                                  {"core_0x202_" + q + "_log.2.tar.gz"},
                                  {"core_0x102_" + r150 + "_log.3.tar.gz"},
                                  {"core_0x2_fspf_log.4.tar.gz"},
                                  {"core_0x1102_fspf_log.5.tar.gz"}});
    const std::string dir = "/tmp/cases/unkeyable/cores/";
    ASSERT_EQ(
        symlink("nowhere", (dir + "core_0x202_fspf_log.6.tar.gz").c_str()), 0);
    // name: reason, in the order reported (module, process name, pid).
    using Unlisted = std::vector<std::pair<std::string, std::string>>;
    const std::pair<std::string, std::string>
        m0 = {"core_0x2_fspf_log.4.tar.gz", "no-entity-index"},
        r = {"core_0x102_" + r150 + "_log.3.tar.gz", "process-name-too-long"},
        f6 = {"core_0x202_fspf_log.6.tar.gz", "passed-over"},
        q2 = {"core_0x202_" + q + "_log.2.tar.gz", "process-name-too-long"},
        m17 = {"core_0x1102_fspf_log.5.tar.gz", "no-entity-index"};
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string passed;  // the count's warning, "" for none
        Unlisted unlisted;
        size_t rows;  // fspf's archive of module 2, or none
    };
    const std::string of = " of /tmp/cases/unkeyable/cores (";
    const std::vector<Case> cases = {
        {{"cores"},
         5,
         "cores: the walk passed over 3 archives" + of,
         {m0, r, f6, q2, m17},
         1},
        {{"cores", "-m", "2"},
         5,
         "cores: the walk passed over 2 archives" + of,
         {f6, q2},
         1},
        {{"cores", "--pid", "3"},
         5,
         "cores: the walk passed over 1 archive" + of,
         {r},
         0},
        {{"cores", "-p", "fspf"},
         5,
         "cores: the walk passed over 1 archive",
         {m0, f6, m17},
         1},
        {{"cores", "-m", "17"}, 0, "", {m17}, 0},
        {{"cores", "-m", "0", "--pid", "4"}, 0, "", {m0}, 0},
        {{"cores", "-m", "5"}, 0, "", {}, 0},
    };
    auto sentence = [](const std::string &reason) -> std::string {
        if (reason == "no-entity-index") return "has no entity index";
        if (reason == "passed-over") return "the walk passed over it";
        return "its process name holds 100 bytes or more";
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--json");
        Outcome out = swmgmt(args, sw);
        SCOPED_TRACE(args.back() + " " + out.err);
        EXPECT_EQ(out.status, c.status);
        json j = document(out);
        Unlisted got;
        for (const json &u : j["unlisted"]) {
            const std::string path = u["path"];
            ASSERT_EQ(path.rfind(dir, 0), 0u) << path;
            const std::string name = path.substr(dir.size());
            got.push_back({name, u["reason"]});
            const auto parsed = u["process"].get<std::string>();
            EXPECT_NE(name.find("_" + parsed + "_log." +
                                std::to_string(u["pid"].get<int>()) + "."),
                      std::string::npos)
                << u.dump();
        }
        EXPECT_EQ(got, c.unlisted);
        // The count's warning first, then a line for each archive, in the
        // JSON's order.
        std::vector<std::string> warnings = j["warnings"];
        if (!c.passed.empty()) {
            ASSERT_FALSE(warnings.empty());
            EXPECT_EQ(warnings[0].rfind(c.passed, 0), 0u) << warnings[0];
            warnings.erase(warnings.begin());
        }
        ASSERT_EQ(warnings.size(), c.unlisted.size());
        for (size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_EQ(
                warnings[i].rfind(
                    "cores: not listed: " + c.unlisted[i].first + ": ", 0),
                0u)
                << warnings[i];
            EXPECT_NE(warnings[i].find(sentence(c.unlisted[i].second)),
                      std::string::npos)
                << warnings[i];
            EXPECT_NE(out.err.find("swmgmt: warning: " + warnings[i]),
                      std::string::npos);
        }
        ASSERT_EQ(j["rows"].size(), c.rows);
        if (c.rows == 1) {
            EXPECT_EQ(j["rows"][0]["pid"], 1);
        }
    }
}

TEST(Swmgmt, CorePathAnswersOnlyExactMatches) {
    const std::string pids =
        make_switch("pids", {{"core_0x202_fspf_log.120.tar.gz"},
                             {"core_0x102_a_log.12.tar.gz"},
                             {"core_0x102_b_log.123.tar.gz"},
                             {"core_0x102_x_log.77.tar.gz"},
                             {"core_0x102_y_log.77.tar.gz"},
                             {"core_0x102_z_log.770.tar.gz"},
                             {"core_0x1002_w_log.77.tar.gz"}});
    struct Case {
        std::string uri;
        std::string sw;
        int status;
        std::vector<std::string> paths;  // the answer, or the candidates
    };
    const std::string dir = "/tmp/cases/pids/cores/";
    const std::vector<Case> cases = {
        {"core://5/7012",
         kSample,
         0,
         {"/tmp/switch/cores/core_0x502_vsan_mgr_log.7012.tar.gz"}},
        {"core://2/20", pids, 3, {}},
        {"core://2/120", pids, 0, {dir + "core_0x202_fspf_log.120.tar.gz"}},
        {"core://1/12", pids, 0, {dir + "core_0x102_a_log.12.tar.gz"}},
        {"core://1/0xC", pids, 0, {dir + "core_0x102_a_log.12.tar.gz"}},
        {"core://1/77",
         pids,
         4,
         {dir + "core_0x102_x_log.77.tar.gz",
          dir + "core_0x102_y_log.77.tar.gz"}},
        {"core://16/77", pids, 0, {dir + "core_0x1002_w_log.77.tar.gz"}},
        {"core://3/77", pids, 3, {}},
    };
    for (const auto &c : cases) {
        Outcome r = swmgmt({"--json", "core-path", c.uri}, c.sw);
        EXPECT_EQ(r.status, c.status) << c.uri << r.err;
        json j = document(r);
        if (c.status == 0) {
            EXPECT_EQ(j["path"], c.paths[0]) << c.uri;
        } else if (c.status == 4) {
            EXPECT_TRUE(j["path"].is_null());
            std::vector<std::string> got;
            for (const auto &row : j["rows"]) got.push_back(row["candidate"]);
            EXPECT_EQ(got, c.paths) << c.uri;
            EXPECT_EQ(lines_of(r.err), 1u) << r.err;
        } else {
            EXPECT_EQ(j["error"]["kind"], "no-such-archive") << c.uri;
        }
    }
    Outcome r = swmgmt({"core-path", "core://1/77"}, pids);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.out.find("2 candidates"), std::string::npos) << r.out;
}

// A row's path is its own archive's, never another's that holds its pid's
// digits.
TEST(Swmgmt, CoresRowPathsAreTheirOwn) {
    const std::string sw =
        make_switch("rows", {{"core_0x102_snmpd_log.911.tar.gz"},
                             {"core_0x102_ab_log.9.tar.gz"},
                             {"core_0x102_ab_log.91.tar.gz"}});
    json j = document(swmgmt({"--json", "cores"}, sw));
    ASSERT_EQ(j["rows"].size(), 3u) << j.dump();
    for (const auto &row : j["rows"]) {
        std::string path = row["path"];
        EXPECT_EQ(path, "/tmp/cases/rows/cores/core_0x102_" +
                            row["process"].get<std::string>() + "_log." +
                            std::to_string(row["pid"].get<int>()) + ".tar.gz");
    }
    EXPECT_EQ(j.dump().find("one of several"), std::string::npos);
}

// Two archives that read as the same module, process and pid: each row
// has its own path when their times tell them apart, and none when they do
// not (never the other's), whether both names read exactly or one only to
// the library's walk.  A pid is any the library's record holds, down
// to -2147483648 (a name the strict reading does not take, so no path).
TEST(Swmgmt, TwinArchivesNeverTakeEachOthersPath) {
    const std::string dir = "/tmp/cases/twins/cores/";
    struct Case {
        uint32_t second_time;
        std::vector<std::string> paths;  // of the rows, "" for null
    };
    const std::vector<Case> cases = {
        {1790000000, {"", ""}},
        {1790000001,
         {dir + "core_0x102_zone_log.7.tar.gz",
          dir + "core_0x0102_zone_log.7.tar.gz"}},
    };
    for (const auto &c : cases) {
        const std::string sw = make_switch(
            "twins", {{"core_0x102_zone_log.7.tar.gz", 1790000000},
                      {"core_0x0102_zone_log.7.tar.gz", c.second_time}});
        json j = document(swmgmt({"--json", "cores"}, sw));
        std::vector<std::string> paths;
        for (const auto &row : j["rows"]) {
            EXPECT_EQ(row["pid"], 7);
            paths.push_back(row["path"].is_null() ? "" : row["path"]);
        }
        EXPECT_EQ(paths, c.paths) << c.second_time;
    }

    // A name only the walk reads (pid "300x", 300 to the library) beside
    // the archive that is exactly module 1, fspf, 300: the exact archive's
    // row has its path where the times tell the two apart, and neither row
    // has it where they do not; core answers each instance as cores does.
    const std::string walk_only = "/tmp/cases/walk-only/cores/";
    for (const uint32_t other : {1790000060u, 1790000000u}) {
        SCOPED_TRACE(other);
        const std::string sw = make_switch(
            "walk-only", {{"core_0x102_fspf_log.300.tar.gz", 1790000000},
                          {"core_0x102_fspf_log.300x.tar.gz", other}});
        json j = document(swmgmt({"--json", "cores"}, sw));
        ASSERT_EQ(j["rows"].size(), 2u) << j.dump();
        std::map<uint32_t, std::vector<json>> paths;  // by time taken
        for (const auto &row : j["rows"]) {
            EXPECT_EQ(row["pid"], 300);
            Outcome one = swmgmt({"--json", "core", "1", "fspf",
                                  std::to_string(row["instance"].get<int>())},
                                 sw);
            ASSERT_EQ(one.status, 0) << one.err;
            EXPECT_EQ(document(one)["path"], row["path"]) << row.dump();
#ifdef SWMGMT_TEST_LIBARCHIVE
            // core dump MODULE PROCESS N reads the row's own archive (not
            // one here: refused as such, by its path), or none.
            one = swmgmt({"core", "dump", "1", "fspf",
                          std::to_string(row["instance"].get<int>()), "-o",
                          "/tmp/cases/walk-only/dumped"},
                         sw);
            if (row["path"].is_null()) {
                EXPECT_EQ(one.status, 3) << one.err;
            } else {
                EXPECT_EQ(one.status, 1) << one.err;
                EXPECT_NE(one.err.find(row["path"].get<std::string>() +
                                       ": not a gzip-compressed tar"),
                          std::string::npos)
                    << one.err;
            }
#endif
            paths[row["taken"] == "2026-09-21T14:13:20Z" ? 1790000000u
                                                         : 1790000060u]
                .push_back(row["path"]);
        }
        if (other != 1790000000u) {
            EXPECT_EQ(paths[1790000000u],
                      std::vector<json>{walk_only +
                                        "core_0x102_fspf_log.300.tar.gz"});
            EXPECT_EQ(paths[1790000060u], std::vector<json>{nullptr});
        } else {
            EXPECT_EQ(paths[1790000000u],
                      (std::vector<json>{nullptr, nullptr}));
        }
    }

    const std::string sw = make_switch(
        "lowest", {{"core_0x102_zone_log.-2147483648.tar.gz", 1790000000},
                   {"core_0x102_zone_log.5.tar.gz", 1790000000}});
    json j = document(swmgmt({"--json", "cores", "--pid", "-2147483648"}, sw));
    ASSERT_EQ(j["rows"].size(), 1u) << j.dump();
    EXPECT_EQ(j["rows"][0]["pid"], -2147483648LL);
    EXPECT_TRUE(j["rows"][0]["path"].is_null());
}

// cores orders by the time of each archive's own status, signed and whole:
// one dated before 1970 is the oldest and one after 2106 the newest, though
// the library's 32-bit record shows them as 2106 and 1970.
TEST(Swmgmt, CoresOrdersByTheArchivesOwnTime) {
    const std::string sw =
        make_switch("signed", {{"core_0x102_zone_log.99.tar.gz"},
                               {"core_0x102_zone_log.100.tar.gz"},
                               {"core_0x102_zone_log.101.tar.gz"},
                               {"core_0x102_zone_log.102.tar.gz"}});
    const std::vector<std::pair<int, int64_t>> times = {
        {99, -86400},         // 1969-12-31
        {100, 1796083200},    // 2026-12-01
        {101, 1797724800},    // 2026-12-20
        {102, 4295053696LL},  // 2106-02-08
    };
    for (const auto &[pid, t] : times) {
        const std::string path =
            "/tmp/cases/signed/cores/core_0x102_zone_log." +
            std::to_string(pid) + ".tar.gz";
        struct timespec both[2] = {{static_cast<time_t>(t), 0},
                                   {static_cast<time_t>(t), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), both, 0), 0) << path;
    }
    struct Case {
        std::vector<std::string> args;
        std::vector<int> pids;
    };
    const std::vector<Case> cases = {
        {{"--sort=time"}, {99, 100, 101, 102}},
        {{"--sort=time", "-r"}, {102, 101, 100, 99}},
        {{"--latest"}, {102}},
        {{"--sort=module"}, {99, 100, 101, 102}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--json", "cores"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome r = swmgmt(args, sw);
        ASSERT_EQ(r.status, 0) << c.args[0] << r.err;
        const json j = document(r);
        std::vector<int> pids;
        for (const auto &row : j["rows"]) pids.push_back(row["pid"]);
        EXPECT_EQ(pids, c.pids) << c.args[0];
    }
}

// Many archives, pairs of them sharing a module and pid, with process names
// of every length from 1 to 99 bytes: every row's path is its own and every
// archive is one row's (the front end's listing holds their names in
// several blocks).
TEST(Swmgmt, CoresOfManyArchivesEachHaveTheirOwnPath) {
    const std::string dir = "/tmp/cases/many/cores/";
    std::vector<Archive> archives;
    std::set<std::string> paths;
    for (int i = 0; i < 3000; ++i) {
        const std::string process(static_cast<size_t>(1 + i % 99),
                                  static_cast<char>('a' + i % 26));
        archives.push_back({"core_0x" + std::to_string(i / 2 % 3 + 1) + "02_" +
                            process + "_log." + std::to_string(1000 + i / 2) +
                            ".tar.gz"});
        paths.insert(dir + archives.back().name);
    }
    const std::string sw = make_switch("many", archives);
    json j = document(swmgmt({"--json", "cores"}, sw));
    ASSERT_EQ(j["rows"].size(), archives.size());
    for (const auto &row : j["rows"]) {
        const std::string path = row["path"];
        EXPECT_EQ(path, dir + "core_0x" +
                            std::to_string(row["module"].get<int>()) + "02_" +
                            row["process"].get<std::string>() + "_log." +
                            std::to_string(row["pid"].get<int>()) + ".tar.gz");
        EXPECT_EQ(paths.erase(path), 1u) << path;
    }
    EXPECT_TRUE(paths.empty());
    EXPECT_TRUE(j["warnings"].empty()) << j["warnings"].dump();
}

// One reading of numbers everywhere: decimal with leading zeros (010 is
// ten) or hex after 0x, in core, cores, core-path and the URI alike.
TEST(Swmgmt, NumbersReadAlikeInEveryCoreCommand) {
    const std::string path =
        "/tmp/switch/cores/core_0x502_vsan_mgr_log.7012.tar.gz";
    for (const char *uri : {"core://5/7012", "core://05/07012",
                            "core://0x5/0x1b64", "core://005/0x1B64"}) {
        Outcome r = swmgmt({"--json", "core-path", uri});
        EXPECT_EQ(r.status, 0) << uri << r.err;
        EXPECT_EQ(document(r)["path"], path) << uri;
    }
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"core", "5", "vsan_mgr", "1"},
             {"core", "05", "vsan_mgr", "01"},
             {"core", "0x5", "vsan_mgr", "0x1"}}) {
        Outcome r = swmgmt({"--json", args[0], args[1], args[2], args[3]});
        EXPECT_EQ(r.status, 0) << args[1] << r.err;
        EXPECT_EQ(document(r)["path"], path) << args[1];
    }
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"cores", "-m", "05", "--pid", "07012"},
             {"cores", "-m", "0x5", "--pid", "0x1b64"}}) {
        json j = document(
            swmgmt({"--json", args[0], args[1], args[2], args[3], args[4]}));
        ASSERT_EQ(j["rows"].size(), 1u) << args[2];
        EXPECT_EQ(j["rows"][0]["path"], path);
    }
    Outcome r = swmgmt({"--help"});
    EXPECT_NE(r.out.find("leading zeros included (010 is ten)"),
              std::string::npos)
        << r.out;
}

// Processes named as core's subcommands are asked for without "--": they
// are taken only as the word right after core.
TEST(Swmgmt, ProcessesNamedLikeCoresSubcommands) {
    const std::string sw =
        make_switch("subnames", {{"core_0x102_info_log.5.tar.gz"},
                                 {"core_0x102_extract_log.6.tar.gz"},
                                 {"core_0x102_dump_log.7.tar.gz"},
                                 {"core_0x102_backtrace_log.8.tar.gz"}});
    for (const auto &[process, pid] : std::vector<std::pair<std::string, int>>{
             {"info", 5}, {"extract", 6}, {"dump", 7}, {"backtrace", 8}}) {
        Outcome r = swmgmt({"core", "1", process, "1", "--json"}, sw);
        ASSERT_EQ(r.status, 0) << process << r.err;
        json j = document(r);
        EXPECT_EQ(j["process"], process);
        EXPECT_EQ(j["pid"], pid);
    }
    Outcome r = swmgmt({"-H", "1", "core", "1", "info", "1"}, sw);
    EXPECT_EQ(r.status, 0) << r.err;
#ifdef SWMGMT_TEST_LIBARCHIVE
    r = swmgmt({"core", "info", "core://1/5"}, sw);
    EXPECT_NE(r.status, 0) << "the subcommand still reads the archive";
    EXPECT_NE(r.err.find("core info:"), std::string::npos) << r.err;
#endif
}

TEST(Swmgmt, BadUrisAreUsageErrors) {
    for (const char *uri :
         {"core://5/", "core://5", "core:///7012", "core://x/7012",
          "core://0/7012", "core://256/1", "core://5/x7012", "core://5/+7",
          "core://5/ 7", "core://0x/7012", "http://5/7012", "CORE://5/7012",
          "no-scheme-here"}) {
        Outcome r = swmgmt({"core-path", uri});
        EXPECT_EQ(r.status, 2) << uri << r.out;
        EXPECT_EQ(lines_of(r.err), 1u) << uri << r.err;
        EXPECT_TRUE(r.out.empty()) << uri;
    }
}

// ---- Failures told apart from empty results ------------------------------

TEST(Swmgmt, MissingOrUnreadableCoreDirectoryIsAnError) {
    const std::string none = "/tmp/cases/missing.conf";
    fs::create_directories("/tmp/cases");
    testing_support::write_file(none.c_str(),
                                "directory 6 /tmp/cases/nowhere\n");
    const std::string file = "/tmp/cases/file.conf";
    testing_support::write_file("/tmp/cases/a-file", "x");
    testing_support::write_file(file.c_str(),
                                "directory 6 /tmp/cases/a-file\n");
    for (const auto &args :
         std::vector<std::vector<std::string>>{{"cores"},
                                               {"core", "1", "zone", "1"},
                                               {"core-path", "core://1/5"}}) {
        Outcome r = swmgmt(args, none);
        EXPECT_EQ(r.status, 1) << args[0] << r.out;
        EXPECT_NE(r.err.find("No such file or directory"), std::string::npos)
            << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        r = swmgmt(args, file);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_NE(r.err.find("Not a directory"), std::string::npos) << r.err;
    }
    // A directory this user may not read.
    const std::string locked =
        make_switch("locked", {{"core_0x102_a_log.1.tar.gz"}});
    ASSERT_EQ(chmod("/tmp/cases/locked/cores", 0700), 0);
    ASSERT_EQ(chmod("/tmp/cases/locked", 0755), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0644), 0);
    Outcome r = run({{"cores"}, locked, Stdout::kPipe, true});
    ASSERT_NE(r.status, 125) << "privileges could not be dropped";
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;

    // A core directory that is a link loop, and a path too long for the
    // library: each named with its reason.
    fs::create_directories("/tmp/cases/loop");
    (void)unlink("/tmp/cases/loop/a");
    (void)unlink("/tmp/cases/loop/b");
    ASSERT_EQ(symlink("b", "/tmp/cases/loop/a"), 0);
    ASSERT_EQ(symlink("a", "/tmp/cases/loop/b"), 0);
    const std::string deep =
        "/tmp/cases/" + std::string(SYSMGRCMI_DIR_PATH_SIZE, 'd');
    fs::create_directories(deep);
    const std::vector<std::pair<std::string, std::string>> named = {
        {"/tmp/cases/loop/a",
         "cores: core directory /tmp/cases/loop/a: Too many levels of "
         "symbolic links"},
        {deep,
         "cores: the system manager gives no core directory (directory 6 is "
         "unknown, withheld, or its path is too long: 100 characters or "
         "more)"},
    };
    for (const auto &[dir, message] : named) {
        testing_support::write_file("/tmp/cases/named.conf",
                                    "directory 6 " + dir + "\n");
        r = swmgmt({"cores"}, "/tmp/cases/named.conf");
        EXPECT_EQ(r.status, 1) << dir;
        EXPECT_EQ(r.err, "swmgmt: " + message + "\n");
    }

    const std::string empty = make_switch("empty", {});
    r = swmgmt({"cores"}, empty);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("0 archives"), std::string::npos);
}

// Out of descriptors: whichever open fails first, the description's, the
// front end's reading of the directory or the library's walk, cores says
// so with exit status 1, never a short or empty list.  From none free to
// enough, each count of free descriptors gives the whole answer or the
// failure.  (The library's walk needs one descriptor at a time: where its
// watch cannot have one it reads without it, so a count that leaves the
// front end its own openings leaves the walk its one.  A walk that fails
// at its first call is CoresWalkStoppedByAStatusFailureNamesIt's, and a
// listing the library cannot open is core_unreadable_dir_test's.)
TEST(Swmgmt, CoresOutOfDescriptorsIsAnError) {
    bool failed = false, answered = false, sanitizer_out = false;
    for (int free = 0; free <= 40 && !answered; ++free) {
        Invocation how{{"--json", "cores"}};
        how.free_descriptors = free;
        const Outcome r = run(how);
        SCOPED_TRACE(std::to_string(free) + " free: " + r.err);
        if (r.status == 127 || r.status == 125 ||
            (r.err.find("swmgmt") == std::string::npos && r.out.empty()))
            continue;  // the loader, launcher or emulator could not start it
        if (r.err.find("UndefinedBehaviorSanitizer") != std::string::npos &&
            r.err.find("<memory cannot be printed>") != std::string::npos) {
            // Its check of an object's type probes the memory through a
            // pipe of its own: out of descriptors the probe fails and it
            // reports a type it could not read.  Not the program's answer.
            sanitizer_out = true;
            continue;
        }
        if (r.err.find("Sanitizer") != std::string::npos &&
            r.err.find("(errno: 24)") != std::string::npos) {
            // A sanitizer's own check wanted a descriptor (its memory
            // checks open a pipe) and ended the program with a report of
            // its own: only the lines the program wrote are its answer.
            std::vector<std::string> own;
            for (const std::string &l : lines(r.err))
                if (l.rfind("swmgmt: ", 0) == 0) own.push_back(l);
            if (own.empty()) continue;
            EXPECT_EQ(own.size(), 1u);
            EXPECT_NE(own[0].find("Too many open files"), std::string::npos);
            failed = true;
            continue;
        }
        if (r.status == 2 &&
            r.err.rfind("swmgmt: " + kSample + ": cannot open", 0) == 0) {
            // The switch's description could not be read.
            EXPECT_NE(r.err.find("Too many open files"), std::string::npos);
            failed = true;
            continue;
        }
        if (r.status == 0) {
            answered = true;
            EXPECT_EQ(document(r)["count"], kCoreRows.size());
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Too many open files"), std::string::npos);
        EXPECT_EQ(lines_of(r.err), 1u);
        const bool by_walk = r.err.rfind("swmgmt: cores: ERRNO_EMFILE", 0) == 0;
        EXPECT_EQ(document(r)["error"]["kind"], by_walk ? "result" : "failure");
        failed = true;
    }
    EXPECT_TRUE(answered) << "no count of free descriptors was enough";
    // Under the sanitizers the counts too few for the program may all be
    // too few for the sanitizer first; the native builds show the failure.
    EXPECT_TRUE(failed || sanitizer_out)
        << "no count of free descriptors was too few";
}

// Times after 2038 (and in 2105) from the record's unsigned 32 bits.  The
// build selects 64-bit time on every host, 32-bit ones included.
static_assert(sizeof(time_t) == 8, "the build selects 64-bit time");

TEST(Swmgmt, TimesAfter2038) {
    const std::string sw =
        make_switch("late", {{"core_0x102_a_log.1.tar.gz", 2208988800u},
                             {"core_0x102_b_log.2.tar.gz", 4260211199u}});
    json j = document(swmgmt({"--json", "cores"}, sw));
    ASSERT_EQ(j["rows"].size(), 2u);
    EXPECT_EQ(j["rows"][0]["taken"], "2040-01-01T00:00:00Z");
    EXPECT_EQ(j["rows"][1]["taken"], "2104-12-31T23:59:59Z");
    j = document(swmgmt({"--json", "cores", "--since", "2100-01-01"}, sw));
    EXPECT_EQ(j["count"], 1);
}

}  // namespace
