// The front end, the real swmgmt binary, inside the sandbox: on the staged
// sample switch, and on small switches each test lays out for itself
// (hostile archive names, damaged status files, hostile archives).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/json_check.h"
#include "support/sandbox.h"
#include "support/status_file.h"
#include "support/utf8_check.h"
#include "sysmgrsim.h"

#ifdef SWMGMT_TEST_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The build tree; the sandbox keeps it reachable wherever it lies.
std::string build_path(const std::string &relative) {
    // The relative path is joined as it stands, with one slash put between, so callers pass it
    // without a leading slash.
    return std::string(SYSMGRCMI_BINARY_DIR) + "/" + relative;
}

// The switch description used unless a test names another. It exists only once main has entered
// the sandbox and run the staging script.
const std::string kSample = "/tmp/switch/switch.conf";
// Passed as the local switch's WWN, since fabric-status without one is a usage error. One test
// also writes it as 0x2000000deca00030 and expects the same switch.
const std::string kLocalWwn = "20:00:00:0d:ec:a0:00:30";

// What one finished run left behind. The status is the exit code, or -1 when the pipes could not
// be made or the program did not exit by itself.
struct Outcome {
    int status;
    std::string out, err;
};

// Reads a descriptor to its end, closes it and returns the bytes. The end of a pipe comes only
// when every copy of its write end is closed, so run must close its own copies before it calls
// this.
std::string drain(int fd) {
    std::string s;
    char buf[4096];
    // read gives 0 at the end and -1 on an error; both stop the loop, and whatever was read until
    // then is returned.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

// Where the child's descriptor 1 leads: to a pipe the test reads, to a device that refuses every
// write, or nowhere at all.
enum class Stdout { kPipe, kFull, kClosed };

// One run of a program. Tests fill it by position, as in {{"cores"}, locked, Stdout::kPipe, true},
// so the order of the fields is part of its interface and new ones belong at the end.
struct Invocation {
    std::vector<std::string> args;
    std::string switch_file = kSample;  // "" for none
    Stdout out = Stdout::kPipe;
    // Drops privileges in the child before the program starts, for tests of permission bits, which
    // root would pass regardless.
    bool unprivileged = false;
    // Relative to the build tree. Tests put another program here to run the plain build or
    // write-fabric-status with the same plumbing.
    std::string binary = "tools/swmgmt/swmgmt";
};

// Runs a program to its end in a child process and collects its two outputs and its exit status.
// Codes 125 and 127 come from the child itself, before the program runs: privileges not dropped,
// and launcher not started.
Outcome run(const Invocation &how) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {-1, "", "pipe"};
    pid_t child = fork();
    if (child == 0) {
        if (how.out == Stdout::kPipe) {
            dup2(out[1], 1);
        } else if (how.out == Stdout::kFull) {
            // Every write to /dev/full fails with ENOSPC, which gives a full disk without filling
            // one.
            int full = open("/dev/full", O_WRONLY);
            dup2(full, 1);
        } else {
            // Leaves the program with no descriptor 1, so what it writes there fails with EBADF.
            close(1);
        }
        dup2(err[1], 2);
        // After this the child holds the pipes only as descriptors 1 and 2. With kFull or kClosed
        // nothing holds the stdout pipe's write end any more, so the parent reads an empty string
        // from it.
        close(out[0]), close(err[0]), close(out[1]), close(err[1]);
        // _exit rather than exit: the child is a copy of the test process and must not flush its
        // buffered output or run its exit handlers a second time.
        if (how.unprivileged && !testing_support::drop_privileges()) _exit(125);
        // Through run-target, which starts it under the emulator of a
        // cross build.
        std::string launcher = build_path("run-target");
        // The first word is argv[0] for the launcher, the second the program it starts; the words
        // after that are the program's own arguments.
        std::vector<std::string> words = {"run-target", build_path(how.binary)};
        // An empty name leaves the option out, for programs that do not take --switch. Where it is
        // given it stands before the test's arguments, so a test's first argument is not the
        // program's first.
        if (!how.switch_file.empty()) {
            words.push_back("--switch");
            words.push_back(how.switch_file);
        }
        words.insert(words.end(), how.args.begin(), how.args.end());
        // execv wants an array of writable strings closed by a null pointer. The pointers lead
        // into words, which must not grow or change once this loop has run.
        std::vector<char *> argv;
        for (auto &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(launcher.c_str(), argv.data());
        // Reached only when execv failed, since on success it does not return. 127 is the shell's
        // code for a command that could not be run.
        _exit(127);
    }
    // Without these two closes the parent would itself hold the write ends open, and drain would
    // wait for an end that never comes.
    close(out[1]);
    close(err[1]);
    // The outputs are read before waitpid, because a child blocked on a full pipe would not exit
    // and the wait would not return.
    Outcome r{-1, drain(out[0]), drain(err[0])};
    int status = 0;
    waitpid(child, &status, 0);
    // A program killed by a signal has no exit code. It becomes -1, which no test expects, so a
    // crash cannot pass for one of the documented statuses.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The usual way to run the front end: stdout to a pipe, privileges kept, the sample switch unless
// another description is named.
Outcome swmgmt(const std::vector<std::string> &args,
               const std::string &switch_file = kSample) {
    return run({args, switch_file});
}

// Every JSON document is decoded strictly (UTF-8 and grammar) before it is
// read.
json document(const Outcome &r) {
    // The checks are EXPECT and not ASSERT because googletest's ASSERT macros return without a
    // value and fit only void functions. After a failed check the test therefore goes on with
    // whatever was parsed.
    size_t at = 0;
    EXPECT_TRUE(testing_support::strict_utf8(r.out, &at))
        << "invalid UTF-8 at byte " << at << " of\n"
        << r.out;
    std::string why;
    EXPECT_TRUE(testing_support::json_well_formed(r.out, &why)) << why << "\n"
                                                                << r.out;
    // The false turns off exceptions: bad input gives a discarded value, which the next check
    // reports together with the text, where a throw would end the test without showing it.
    json j = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.out;
    return j;
}

// Counts line ends, not lines: "a\nb" gives 1. A test that expects 1 for stderr thus demands a
// message that is closed by a newline and has no other inside it.
size_t lines_of(const std::string &s) {
    size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

// Splits at line ends and drops what follows the last one: "a\nb\nc" gives a and b. A table whose
// last line lacks its newline therefore comes out one line short and fails the size checks.
std::vector<std::string> lines(const std::string &s) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(s.substr(at, nl - at));
    return out;
}

// A switch of its own for a test: its core directory holds the named
// archives (with the given times, seconds since the epoch).
struct Archive {
    std::string name;
    // Becomes the file's modification time, which the tests expect back as the archive's taken
    // time. The default is 2026-09-21T14:13:20Z for every archive, so a test that depends on time
    // order must set its own. Unsigned 32 bits reach into 2106.
    uint32_t time = 1790000000;
    std::string contents = "core";
};

// Lays out /tmp/cases/<name> with a cores folder and a description that points to it, and returns
// the description's path for use as --switch. Two calls with one name share a folder, and the
// second wipes the first.
std::string make_switch(const std::string &name,
                        const std::vector<Archive> &archives) {
    const std::string base = "/tmp/cases/" + name;
    // Archives left from an earlier use of the name would turn up as extra rows, so the folder
    // starts from nothing.
    fs::remove_all(base);
    fs::create_directories(base + "/cores");
    for (const auto &a : archives) {
        std::string path = base + "/cores/" + a.name;
        testing_support::write_file(path.c_str(), a.contents);
        const auto t = static_cast<time_t>(a.time);
        // Access and modification time both get the whole second. This has to follow the write,
        // which sets the modification time to now.
        struct timespec times[2] = {{t, 0}, {t, 0}};
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
    std::string conf = base + "/switch.conf";
    // Entity 6 is the one whose folder the cores commands list, the same that "dir 6" prints.
    testing_support::write_file(conf.c_str(),
                                "directory 6 " + base + "/cores\n");
    return conf;
}

// The display width of text as the tests write it: the CJK letters here
// take two columns, every other character one.
size_t columns(const std::string &s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        // UTF-8 continuation bytes have the form 10xxxxxx. Skipping them counts each character
        // once, at its lead byte.
        if ((c & 0xC0) == 0x80) continue;
        // 0xE6 leads the first two letters and 0xE8 the third, so the nine bytes of that name
        // count as 6 columns. Wide letters with another lead byte would be counted as one, so a
        // new test name may need its lead byte added here.
        n += c == 0xE6 || c == 0xE8 ? 2 : 1;  // 日 本 語
    }
    return n;
}

// ---- The system manager's answers ------------------------------------

TEST(Swmgmt, DirectorySupervisorAndSwitchover) {
    Outcome r = swmgmt({"dir", "6"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("/tmp/switch/cores"), std::string::npos) << r.out;
    json j = document(swmgmt({"--json", "dir", "8"}));
    EXPECT_EQ(j["path"], "/mnt/startup-cfg");
    // With nothing to warn of, the field is still there as an empty array, so a reader need not
    // test for it.
    EXPECT_EQ(j["warnings"], json::array());
    // A number that parses but has no answer: status 1 and one line, against status 2 for "dir
    // six" in the usage test.
    r = swmgmt({"dir", "40"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.err), 1u) << r.err;

    // The short -j stands after the command here and --json before it above; both must select
    // JSON.
    j = document(swmgmt({"supervisor", "-j"}));
    EXPECT_EQ(j["state"], 5);
    EXPECT_EQ(j["redundancy_mode"], 3);
    EXPECT_EQ(j["peer_state"], 6);
    j = document(swmgmt({"--json", "switchover", "1", "0x10"}));
    EXPECT_EQ(j["syserr"]["number"], 0);
    EXPECT_EQ(j["syserr"]["name"], "SUCCESS");
    EXPECT_EQ(j["syserr"]["text"], "success");
}

// ---- The sample's archives ---------------------------------------------

struct CoreRow {
    // What one row of the sample's listing must say. An instance counts the archives of one
    // process within one module from 1, so fcdomain on module 1 has 1 and 2, while zone is
    // instance 1 on both modules 1 and 2.
    int module;
    const char *process;
    int instance, pid;
    const char *taken;
};
// In the order the listing has without --sort, since the test compares row by row. Within a module
// this is neither name nor time order: module 1 begins with zone, snmpd, fcdomain. A change to the
// staged sample must be repeated here.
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

// The number in the name is the module followed by 02 in hex: module 5 gives core_0x502. The
// module is written in decimal here, which agrees with hex only below 10; module 16 would be
// 0x1002.
std::string own_path(const CoreRow &c) {
    return "/tmp/switch/cores/core_0x" + std::to_string(c.module) + "02_" +
           c.process + "_log." + std::to_string(c.pid) + ".tar.gz";
}

TEST(Swmgmt, CoresWalksEveryArchiveWithItsOwnPath) {
    json j = document(swmgmt({"--json", "cores"}));
    ASSERT_EQ(j["rows"].size(), kCoreRows.size()) << j.dump();
    EXPECT_EQ(j["count"], kCoreRows.size());
    for (size_t i = 0; i < kCoreRows.size(); ++i) {
        const json &row = j["rows"][i];
        const CoreRow &c = kCoreRows[i];
        EXPECT_EQ(row["module"], c.module) << i;
        // The entity index is the module plus 21, so module 5 must show 26.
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
    // One header line, 12 rows and two closing lines make 15, the last of them the count.
    ASSERT_EQ(l.size(), 1 + kCoreRows.size() + 2) << r.out;
    EXPECT_EQ(l.front().rfind("MODULE", 0), 0u);
    EXPECT_EQ(l.back(), "12 archives");
    // Neither word may appear anywhere in the table, so no such file of the folder may be taken
    // for an archive.
    EXPECT_EQ(r.out.find(".done"), std::string::npos);
    EXPECT_EQ(r.out.find("trace"), std::string::npos);

    // Takes away the header and both closing lines, so the 15 lines above become the 12 rows
    // alone, one per archive.
    r = swmgmt({"cores", "--no-legend"});
    EXPECT_EQ(lines_of(r.out), kCoreRows.size()) << r.out;
    EXPECT_EQ(r.out.find("MODULE"), std::string::npos);
    EXPECT_EQ(r.out.find("archives"), std::string::npos);
}

// Filters, order and the options' spellings: short, long, --opt=value.
TEST(Swmgmt, CoresFiltersAndOrders) {
    // The sample's pids are all different, so a list of pids is enough to pin down both which rows
    // came and in what order.
    struct Case {
        std::vector<std::string> args;
        std::vector<int> pids;
    };
    // Both time bounds include their own second: --since 2026-12-01T11:09:30Z keeps 3310, taken at
    // just that time, and @1787140841 is 2026-08-19T12:00:41Z, the time of 604. A bare date such
    // as 2026-12-16 is accepted too. A pid matches whole, so 91 does not find 911. Sorting module
    // 2 by name gives fspf, port_mgr, zone, hence 880 before 2450.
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
    };
    for (const auto &c : cases) {
        // The command as typed, put into every failure message, since one loop runs all the cases.
        std::string line;
        for (const auto &a : c.args) line += a + " ";
        std::vector<std::string> args = c.args;
        // Goes before the command. The last case carries its own -j as well, so giving the option
        // twice must do no harm.
        args.insert(args.begin(), "--json");
        Outcome r = swmgmt(args);
        ASSERT_EQ(r.status, 0) << line << r.err;
        json j = document(r);
        std::vector<int> pids;
        for (const auto &row : j["rows"]) pids.push_back(row["pid"]);
        EXPECT_EQ(pids, c.pids) << line;
        EXPECT_EQ(j["count"], c.pids.size()) << line;
    }
    // A listing with no rows succeeds, unlike core and core-path, which end with 3 when the one
    // archive asked for is not there.
    Outcome r = swmgmt({"cores", "--pid", "91"});
    EXPECT_EQ(r.status, 0) << "an empty answer is an answer";
    EXPECT_NE(r.out.find("0 archives"), std::string::npos) << r.out;
    // Each value has a fault of its own: a sort key that does not exist, a word for a time, a day
    // February does not have, a module that is no number and a pid without digits. All must be
    // refused, not ignored as if no filter were given.
    for (const char *bad : {"--sort=size", "--since=yesterday",
                            "--until=2026-02-30", "--module=x", "--pid=-"}) {
        r = swmgmt({"cores", bad});
        EXPECT_EQ(r.status, 2) << bad << r.err;
        EXPECT_EQ(lines_of(r.err), 1u) << bad << r.err;
    }
}

// ---- Exact answers -------------------------------------------------------

TEST(Swmgmt, CoreAnswersOnlyTheArchiveAskedFor) {
    // In these names 0x102 is module 1 and 0x1002 module 16. Pid 1601 therefore belongs to another
    // module than 11 and 12, although the process has the same name. The archive of fspf has zone
    // in the place where the others have core.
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
    // A process name must match whole, so fcdom finds nothing. Instances count only the module's
    // own archives: on module 1 fcdomain has pids 11 and 12, so instance 2 is 12 and instance 3
    // does not exist, since 1601 counts for module 16.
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
        // Parsed for failures too: with --json the error object goes to stdout while the one-line
        // message still goes to stderr.
        json j = document(r);
        if (c.status == 0) {
            EXPECT_EQ(j["pid"], c.pid) << line;
            // Read from c.args, which lacks the --json put into the copy, so module, process and
            // instance are at 1, 2 and 3. The answer must repeat the question, not just hold the
            // right pid.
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

TEST(Swmgmt, CorePathAnswersOnlyExactMatches) {
    // The pids are chosen to contain each other: 12 lies in 120 and 123, 77 in 770, and 20 in 120.
    // A search by substring would find too much.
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
    // 20 on module 2 finds nothing, though 120 ends in it. 0xC is 12 and must give the same
    // archive as the decimal form. Pid 77 is held by x and y on module 1, so that question has two
    // answers and ends with 4; on module 16 the same pid is w's alone, and on module 3 it is
    // nobody's.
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
            // With several matches none is picked: path is null and the candidates stand in rows.
            // A caller that reads only path cannot take the first by mistake.
            EXPECT_TRUE(j["path"].is_null());
            std::vector<std::string> got;
            for (const auto &row : j["rows"]) got.push_back(row["candidate"]);
            // Compares the order as well as the set, x before y.
            EXPECT_EQ(got, c.paths) << c.uri;
            EXPECT_EQ(lines_of(r.err), 1u) << r.err;
        } else {
            EXPECT_EQ(j["error"]["kind"], "no-such-archive") << c.uri;
        }
    }
    // The plain form ends with 4 as well and closes with the number of candidates, so the
    // ambiguity shows without JSON.
    Outcome r = swmgmt({"core-path", "core://1/77"}, pids);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.out.find("2 candidates"), std::string::npos) << r.out;
}

// A row's path is its own archive's, never another's that holds its pid's
// digits.
TEST(Swmgmt, CoresRowPathsAreTheirOwn) {
    // The digits of 9 and 91 both occur in 911, and 911 is laid down first, so a lookup by part of
    // the pid would give the ab rows the path of snmpd.
    const std::string sw =
        make_switch("rows", {{"core_0x102_snmpd_log.911.tar.gz"},
                             {"core_0x102_ab_log.9.tar.gz"},
                             {"core_0x102_ab_log.91.tar.gz"}});
    json j = document(swmgmt({"--json", "cores"}, sw));
    ASSERT_EQ(j["rows"].size(), 3u) << j.dump();
    for (const auto &row : j["rows"]) {
        // The expected path is built from the row's own process and pid, so the check does not
        // depend on the order of the rows.
        std::string path = row["path"];
        EXPECT_EQ(path, "/tmp/cases/rows/cores/core_0x102_" +
                            row["process"].get<std::string>() + "_log." +
                            std::to_string(row["pid"].get<int>()) + ".tar.gz");
    }
    // Looks through the whole document: no row may carry a remark that its path is one of several,
    // since each has exactly one.
    EXPECT_EQ(j.dump().find("one of several"), std::string::npos);
}

TEST(Swmgmt, BadUrisAreUsageErrors) {
    // Modules 0 and 256 lie outside the accepted range, while 1, 2, 5 and 16 are used with success
    // elsewhere. The pid must be a bare number: no sign, space, letter or leading zero (07012),
    // although 0xC is accepted in another test. The scheme must be lower case.
    for (const char *uri :
         {"core://5/", "core://5", "core:///7012", "core://x/7012",
          "core://0/7012", "core://256/1", "core://5/x7012", "core://5/+7",
          "core://5/ 7", "core://5/07012", "http://5/7012", "CORE://5/7012",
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
    // No test may count on another having run first, so the parent folder is made here before
    // files are written straight into it.
    fs::create_directories("/tmp/cases");
    testing_support::write_file(none.c_str(),
                                "directory 6 /tmp/cases/nowhere\n");
    // This description is itself in order, but the path it names is a plain file, so opening it as
    // a folder fails with ENOTDIR instead of ENOENT.
    const std::string file = "/tmp/cases/file.conf";
    testing_support::write_file("/tmp/cases/a-file", "x");
    testing_support::write_file(file.c_str(),
                                "directory 6 /tmp/cases/a-file\n");
    // The listing and both lookups must each report the cause. If one took the failed open for an
    // empty folder, cores would end with 0 and the lookups with 3.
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
    // Only the core folder is closed to other users. The folder above it and the description are
    // opened explicitly, whatever the umask, or the run would stop earlier, on the description,
    // and never come to the folder under test.
    ASSERT_EQ(chmod("/tmp/cases/locked/cores", 0700), 0);
    ASSERT_EQ(chmod("/tmp/cases/locked", 0755), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0644), 0);
    // Root reads a 0700 folder of any owner, so this case means something only with the privileges
    // dropped.
    Outcome r = run({{"cores"}, locked, Stdout::kPipe, true});
    // 125 is what run's child gives when it could not drop them. Telling it apart keeps a fault of
    // the test setup from being read as the program's answer.
    ASSERT_NE(r.status, 125) << "privileges could not be dropped";
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;

    // The counterpart of the cases above: a folder that can be read and holds nothing is an
    // answer, status 0 with a count of 0.
    const std::string empty = make_switch("empty", {});
    r = swmgmt({"cores"}, empty);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("0 archives"), std::string::npos);
}

// The fabric status file is put back after each case.
class FabricFile : public ::testing::Test {
protected:
    // Moves the staged file aside so that each test starts with nothing at its path. rename does
    // not work across file systems, so the saved name has to be on the same one as the status
    // file.
    void SetUp() override {
        ASSERT_EQ(rename(testing_support::kFabricStatusPath, "/mnt/saved"), 0);
    }
    // googletest runs this after a failed assertion too, so the sample comes back either way.
    // remove_all is needed because a case may leave a folder at the path, and a file cannot be
    // renamed over a folder.
    void TearDown() override {
        fs::remove_all(testing_support::kFabricStatusPath);
        ASSERT_EQ(rename("/mnt/saved", testing_support::kFabricStatusPath), 0);
    }
};

TEST_F(FabricFile, UnloadableFileIsAWarningBesideTheLocalRow) {
    // make puts one kind of object at the status file's path; warned tells whether the command
    // must speak of it.
    struct Case {
        const char *what;
        std::function<void()> make;
        bool warned;
    };
    const char *path = testing_support::kFabricStatusPath;
    // No file at all and a sound file without records are both normal and give status 0.
    // Everything else at the path gives a warning and status 5. The FIFO has no writer, so a plain
    // blocking open would hang the run instead of failing.
    const std::vector<Case> cases = {
        {"absent", [] {}, false},
        {"random bytes",
         [&] {
             std::string junk;
             // A fixed formula in place of random numbers, so every run sees the same 300 bytes:
             // 11, 48, 85 and so on.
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
             testing_support::StatusFile f;
             f.records.resize(3);
             f.records[0].wwn = 0x2000000DEC000001ull;
             f.cut_at = 28 + 44;
             f.write();
         },
         true},
        {"no records",
         [&] {
             testing_support::StatusFile f;
             f.write();
         },
         false},
    };
    for (const auto &c : cases) {
        // Clears what the case before left, a folder or FIFO included, since each make expects the
        // path to be free.
        fs::remove_all(path);
        c.make();
        Outcome r = swmgmt({"fabric-status", "--local-wwn", kLocalWwn});
        Outcome j =
            swmgmt({"--json", "fabric-status", "--local-wwn", kLocalWwn});
        // Status 5 means answered, but with a warning. The checks that follow hold in both
        // situations: the local switch's row is still there, and it is the only one.
        EXPECT_EQ(r.status, c.warned ? 5 : 0) << c.what << r.err;
        EXPECT_NE(r.out.find(kLocalWwn), std::string::npos) << c.what;
        EXPECT_NE(r.out.find("1 switch\n"), std::string::npos)
            << c.what << r.out;
        json d = document(j);
        EXPECT_EQ(j.status, r.status) << c.what;
        ASSERT_EQ(d["rows"].size(), 1u) << c.what;
        EXPECT_EQ(d["rows"][0]["local"], true);
        // JSON carries the warning inside the document; the plain run puts it on stderr as one
        // line. With no warning both must be silent.
        EXPECT_EQ(d["warnings"].size(), c.warned ? 1u : 0u) << c.what;
        if (c.warned) {
            EXPECT_EQ(lines_of(r.err), 1u) << c.what << r.err;
            EXPECT_NE(r.err.find("could not be loaded"), std::string::npos)
                << c.what << r.err;
        } else {
            EXPECT_TRUE(r.err.empty()) << c.what << r.err;
        }
    }
}

TEST(Swmgmt, FabricStatusInWwnOrderWithTheLocalSwitchAtItsPlace) {
    Outcome r = swmgmt({"fabric-status", "--local-wwn", kLocalWwn});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).back(), "9 switches");
    // The same WWN in its other spelling, 0x and 16 hex digits, given with the short options.
    json j =
        document(swmgmt({"-j", "fabric-status", "-w", "0x2000000deca00030"}));
    // The order follows the last byte of each WWN, not the first: 00, 05, 17, 2a, 30, 3c, 41, 52,
    // 66. That is why the local switch, ending in 30, stands between 2a and 3c, and why the one
    // ending in 18:66 comes last.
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
    const json &invalid = j["rows"][0];
    EXPECT_EQ(invalid["valid"], false);
    EXPECT_TRUE(invalid["ip"].is_null()) << "no address is null, not \"-\"";
    EXPECT_EQ(j["rows"][1]["ip"], "10.20.0.5");
    // Row 3 is the switch ending in 2a. The low byte of its code, 0x1C, is 28, which is ENOSPC on
    // Linux; name and text must both be drawn from the number.
    const json &failed = j["rows"][3];
    EXPECT_EQ(failed["syserr"]["number"], 0x801E001Cu);
    EXPECT_EQ(failed["syserr"]["name"], "ERRNO_ENOSPC");
    EXPECT_EQ(failed["syserr"]["text"], "No space left on device");
    // Row 4 by the order above. It has no address, so ip is null here too.
    const json &local = j["rows"][4];
    EXPECT_EQ(local["local"], true);
    EXPECT_TRUE(local["ip"].is_null());
    // The local status file's line, without its line end, as in the table.
    EXPECT_EQ(local["reason"],
              "success: running-config copied to startup-config");
    EXPECT_NE(r.out.find("success: running-config copied to startup-config\n"),
              std::string::npos);
    EXPECT_EQ(j["count"], 9);
}

TEST(Swmgmt, FailedQuestionNamesItsCode) {
    // Both status files go away. With the fabric file alone absent the command still succeeds, as
    // the absent case shows, so it is the local file whose loss turns the question into a failure.
    ASSERT_EQ(rename("/tmp/cfg_status.log_1", "/tmp/cfg_status.saved"), 0);
    ASSERT_EQ(rename("/mnt/pss/fabric_copy_r_s_status", "/mnt/pss/saved"), 0);
    Outcome r = swmgmt({"fabric-status", "--local-wwn", kLocalWwn});
    Outcome j = swmgmt({"--json", "fabric-status", "--local-wwn", kLocalWwn});
    // Put back before the results are checked, so that later tests find the sample whole even when
    // a check below fails.
    ASSERT_EQ(rename("/tmp/cfg_status.saved", "/tmp/cfg_status.log_1"), 0);
    ASSERT_EQ(rename("/mnt/pss/saved", "/mnt/pss/fabric_copy_r_s_status"), 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("SYSMGRCMI_ERR_FILE_ABSENT"), std::string::npos)
        << r.err;
    EXPECT_EQ(j.status, 1);
    json d = document(j);
    // The kind tells a code returned by the system manager from the usage and no-such-archive
    // errors, and only this kind is checked for a syserr with number, name and text.
    EXPECT_EQ(d["error"]["kind"], "result");
    EXPECT_EQ(d["error"]["syserr"]["name"], "SYSMGRCMI_ERR_FILE_ABSENT");
    EXPECT_EQ(d["error"]["syserr"]["number"], 0x401E0050u);
    EXPECT_FALSE(d["error"]["syserr"]["text"].get<std::string>().empty());
}

// ---- Safe text -------------------------------------------------------------

struct HostileName {
    std::string process;     // bytes of the process name
    std::string json_text;   // what JSON holds
    std::string table_text;  // what the table shows
};

const std::vector<HostileName> kHostile = {
    {"esc\x1b[31m", "esc\x1b[31m", "esc\\x1b[31m"},
    {"del\x7f", "del\x7f", "del\\x7f"},
    {"c1\xc2\x9b", "c1\xc2\x9b", "c1\\u009b"},
    {"bidi\xe2\x80\xae", "bidi\xe2\x80\xae", "bidi\\u202e"},
    {"tab\tcr\rnl\n", "tab\tcr\rnl\n", "tab\\x09cr\\x0dnl\\x0a"},
    {"over\xc0\xaf", "over\xef\xbf\xbd\xef\xbf\xbd", "over\\xc0\\xaf"},
    {"surr\xed\xa0\x80", "surr\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd",
     "surr\\xed\\xa0\\x80"},
    {"high\xf5\x80\x80\x80",
     "high\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd",
     "high\\xf5\\x80\\x80\\x80"},
    {"ff\xff", "ff\xef\xbf\xbd", "ff\\xff"},
    {"back\\slash", "back\\slash", "back\\\\slash"},
    {"r\xc3\xa9_s\xc3\xa9", "r\xc3\xa9_s\xc3\xa9", "r\xc3\xa9_s\xc3\xa9"},
    {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
     "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
     "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
};

TEST(Swmgmt, HostileNamesAreValidJsonAndVisibleInTables) {
    std::vector<Archive> archives;
    // The pid carries the case's index: 100 for the first, 101 for the next. A row can so be
    // matched to its case whatever order the listing has.
    for (size_t i = 0; i < kHostile.size(); ++i)
        archives.push_back({"core_0x102_" + kHostile[i].process + "_log." +
                            std::to_string(100 + i) + ".tar.gz"});
    const std::string sw = make_switch("hostile", archives);
    Outcome jr = swmgmt({"--json", "cores"}, sw);
    ASSERT_EQ(jr.status, 0) << jr.err;
    json j = document(jr);
    ASSERT_EQ(j["rows"].size(), kHostile.size());
    Outcome tr = swmgmt({"cores"}, sw);
    ASSERT_EQ(tr.status, 0) << tr.err;
    // Apart from line ends, no control byte may reach the terminal. Bytes from 0x80 up pass here,
    // as accented and wide letters need them; the next check holds those to valid UTF-8.
    for (unsigned char c : tr.out) {
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << int(c);
    }
    EXPECT_TRUE(testing_support::strict_utf8(tr.out)) << "tables are UTF-8 too";
    EXPECT_EQ(tr.out.find("\xe2\x80\xae"), std::string::npos);
    std::vector<std::string> rows = lines(tr.out);
    // Where the PID column starts, in display columns: the width of the header up to that word.
    const size_t pid_at = columns(rows[0].substr(0, rows[0].find("PID")));
    for (const auto &row : j["rows"]) {
        // Undoes the 100 + i from above. The two ASSERTs stop the test on a strange pid before it
        // is used as an index.
        const int i = row["pid"].get<int>() - 100;
        ASSERT_GE(i, 0);
        ASSERT_LT(i, static_cast<int>(kHostile.size()));
        const HostileName &h = kHostile[static_cast<size_t>(i)];
        EXPECT_EQ(row["process"], h.json_text) << i;
        // The row of this archive in the table: its text where JSON has
        // it, and its pid in the PID column, counted in display columns.
        std::string pid = std::to_string(100 + i);
        bool found = false;
        for (const auto &line : rows) {
            // Columns are set apart by at least two spaces, so the name must appear whole with two
            // on either side. This keeps a name from matching as part of a longer one.
            size_t at = line.find("  " + h.table_text + "  ");
            if (at == std::string::npos ||
                line.find("  " + pid + "  ") == std::string::npos)
                continue;
            found = true;
            // The + 2 takes in the two spaces before the pid, so the measured part ends just where
            // the pid begins. Counting bytes would fail here for the name of three wide letters,
            // which has 9 bytes but 6 columns.
            EXPECT_EQ(columns(line.substr(0, line.find("  " + pid + "  ") + 2)),
                      pid_at)
                << line;
        }
        EXPECT_TRUE(found) << h.table_text << "\n" << tr.out;
    }
}

TEST_F(FabricFile, LongReasonsAreCutWithAMark) {
    // A 5000-byte reason whose 4095th byte falls inside a two-byte letter.
    std::string reason =
        std::string(4094, 'r') + "\xc3\xa9" + std::string(904, 's');
    // Only pointers are kept, so reason must outlive the build below.
    std::vector<const char *> texts = {reason.c_str(), "short"};
    // The strings area is made in two steps: ask for the size, make room, then build into it. The
    // build returns 0 on success and must be given the same texts and count as the size call.
    uint32_t size = sysmgr_strings_size(texts.data(), 2);
    testing_support::StatusFile f;
    f.strings_area.resize(size);
    ASSERT_EQ(
        sysmgr_strings_build(f.strings_area.data(), size, texts.data(), 2), 0u);
    f.records.resize(2);
    f.records[0].wwn = 0x2000000DEC000001ull;
    f.records[1].wwn = 0x2000000DEC000002ull;
    f.write();
    Outcome t = swmgmt({"fabric-status", "--local-wwn", kLocalWwn});
    json j =
        document(swmgmt({"--json", "fabric-status", "--local-wwn", kLocalWwn}));
    ASSERT_EQ(t.status, 0) << t.err;
    // Two records and the local row. The last bytes 01 and 02 sort before the local switch's 30,
    // so the long reason is row 0 and the short one row 1.
    ASSERT_EQ(j["rows"].size(), 3u);
    const json &cut = j["rows"][0];
    // 4095 bytes would end in the middle of the two-byte letter, so the whole letter goes and 4094
    // bytes stay. The text remains valid UTF-8, which document checks.
    EXPECT_EQ(cut["reason"], std::string(4094, 'r'));
    // JSON tells of the cut by a flag and leaves the text as it is, while the table appends an
    // ellipsis (e2 80 a6). The short reason must get neither.
    EXPECT_EQ(cut["reason_cut"], true);
    EXPECT_EQ(j["rows"][1]["reason"], "short");
    EXPECT_EQ(j["rows"][1]["reason_cut"], false);
    EXPECT_NE(t.out.find(std::string(4094, 'r') + "\xe2\x80\xa6\n"),
              std::string::npos)
        << "the table marks the cut with an ellipsis";
    EXPECT_EQ(t.out.find("short\xe2\x80\xa6"), std::string::npos);
}

// ---- Errors reported -----------------------------------------------------

TEST(Swmgmt, WriteErrorsExitNonZero) {
    // The answer itself is fine and only its delivery fails. That has a status of its own, 6, so a
    // script does not take a truncated output for a full one.
    Outcome r = run({{"dir", "6"}, kSample, Stdout::kFull});
    EXPECT_EQ(r.status, 6);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos)
        << r.err;
    r = run({{"--json", "cores"}, kSample, Stdout::kFull});
    EXPECT_EQ(r.status, 6);
    // A closed stdout has to count as a failed write just like a full device.
    r = run({{"cores"}, kSample, Stdout::kClosed});
    EXPECT_EQ(r.status, 6) << r.err;
    // With nothing to write, the closed stdout does not matter and the command's own status
    // stands.
    r = run({{"-q", "cores"}, kSample, Stdout::kClosed});
    EXPECT_EQ(r.status, 0) << "-q writes nothing: " << r.err;
}

TEST(Swmgmt, SwitchDescriptionMustBeARegularReadableFile) {
    fs::create_directories("/tmp/cases/folder");
    (void)unlink("/tmp/cases/fifo");
    // mkfifo fails on a name that is taken, hence the unlink just before it.
    ASSERT_EQ(mkfifo("/tmp/cases/fifo", 0644), 0);
    // The file can be read, but its entity is a word and not a number, so this is the case that
    // fails in parsing rather than in opening.
    testing_support::write_file("/tmp/cases/bad.conf", "directory six x\n");
    // All four end with 2 like a wrong argument, since the description is named on the command
    // line, and the message must repeat its path. The FIFO must be refused without waiting for a
    // writer.
    for (const char *sw : {"/tmp/cases/folder", "/tmp/cases/fifo",
                           "/tmp/cases/absent.conf", "/tmp/cases/bad.conf"}) {
        Outcome r = swmgmt({"dir", "6"}, sw);
        EXPECT_EQ(r.status, 2) << sw << r.out;
        EXPECT_EQ(lines_of(r.err), 1u) << sw << r.err;
        EXPECT_NE(r.err.find(sw), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << sw;
    }
}

// write-fabric-status refuses what it cannot take whole, naming the line
// and field, and reads WWNs as swmgmt reads them.
TEST(WriteFabricStatus, RefusesWhatItCannotTakeWhole) {
    struct Case {
        std::string description;
        std::string expected;  // in the message; "" when it must succeed
    };
    const std::vector<Case> cases = {
        {"# a comment\n" + std::string("20:00:00:0d:ec:00:00:01 - 0 0 0 ") +
             std::string(1100, 'x') + "\n",
         ":2: longer than 1023 bytes"},
        {"\n\n20:00:00:0d:ec:00:00:01 - 0 0 0 \"bad" + std::string(1, '\0') +
             "quote\"\n",
         ":3: REASON '\"bad\\x00quote\"': holds a NUL byte"},
        {"20:00:00:0d:ec:00:00:01 - 0 x 0\n",
         ":1: SYSERR 'x': not an unsigned"},
        {"20:00:00:0d:ec:00:00:01 - zz 0 0\n", ":1: REASON-CODE 'zz': not a"},
        {"20:00:00:0d:ec:00:00:01 - 0 0\n", ":1: INVALID '': missing"},
        {"20:00:00:0d:ec:00:01 - 0 0 0\n", ":1: WWN '20:00:00:0d:ec:00:01'"},
        {"20:00:00:0d:ec:00:00:01 10.0.0.256 0 0 0\n", ":1: IP '10.0.0.256'"},
        {"20:00:00:0d:ec:00:00:01 - 0 0 0 \"open\n", ":1: REASON '\"open'"},
        {"0x2000000dec000001 10.1.2.3 -5 0x801E001C 0 \"in \"quotes\"\"\r\n",
         ""},
    };
    fs::create_directories("/tmp/cases");
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const std::string in = "/tmp/cases/fabric" + std::to_string(i) + ".txt";
        const std::string out =
            "/tmp/cases/fabric" + std::to_string(i) + ".bin";
        testing_support::write_file(in.c_str(), c.description);
        // The empty switch file keeps run from adding --switch, which would otherwise stand before
        // the input and output names.
        Outcome r = run({{in, out},
                         "",
                         Stdout::kPipe,
                         false,
                         "tools/write-fabric-status/write-fabric-status"});
        if (c.expected.empty()) {
            EXPECT_EQ(r.status, 0) << i << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 1) << i;
        EXPECT_EQ(lines_of(r.err), 1u) << i << r.err;
        // The message must start its account with the input file's name, directly followed by the
        // line number and field, the form that leads a reader to the fault.
        EXPECT_NE(r.err.find(in + c.expected), std::string::npos)
            << i << ": " << r.err;
        EXPECT_FALSE(fs::exists(out)) << i << ": nothing written";
    }
    // The accepted line, as swmgmt shows it.
    ASSERT_EQ(rename("/mnt/pss/fabric_copy_r_s_status", "/mnt/pss/saved"), 0);
    // Index 8 is the ninth case, the only accepted one, so this number must change if cases are
    // added before it or taken out. copy_file refuses an existing target by default, which is why
    // the sample's file is moved away first.
    fs::copy_file("/tmp/cases/fabric8.bin", "/mnt/pss/fabric_copy_r_s_status");
    json j = document(swmgmt({"--json", "fabric-status", "-w", kLocalWwn}));
    // The rename also replaces the copy made above, so the sample's own file is back before the
    // first check that can end the test.
    ASSERT_EQ(rename("/mnt/pss/saved", "/mnt/pss/fabric_copy_r_s_status"), 0);
    // The one record and the local row, in that order, since 01 sorts before 30.
    ASSERT_EQ(j["rows"].size(), 2u);
    EXPECT_EQ(j["rows"][0]["wwn"], "20:00:00:0d:ec:00:00:01");
    EXPECT_EQ(j["rows"][0]["ip"], "10.1.2.3");
    // Written as -5, so the reason code must keep its sign through the binary file.
    EXPECT_EQ(j["rows"][0]["reason_code"], -5);
    EXPECT_EQ(j["rows"][0]["syserr"]["name"], "ERRNO_ENOSPC");
    // Only the outermost pair of quotes is taken off; the inner ones belong to the text.
    EXPECT_EQ(j["rows"][0]["reason"], "in \"quotes\"");
}

// ---- Habits --------------------------------------------------------------

TEST(Swmgmt, BadArgumentsExitWithStatus2AndOneLine) {
    // 4294967296 is 2 to the power 32, one more than 32 unsigned bits hold, and must be refused
    // rather than wrapped to 0. Modules and instances count from 1, so 0 is wrong for both. The
    // empty list is a call without a command, and --handle alone lacks its value.
    const std::vector<std::vector<std::string>> cases = {
        {"frobnicate"},
        {},
        {"dir", "six"},
        {"dir", "4294967296"},
        {"switchover", "1"},
        {"switchover", "1", "-1"},
        {"cores", "--module", "x"},
        {"core", "1", "fcdomain", "0"},
        {"core", "1", "fcdomain"},
        {"core", "0", "fcdomain", "1"},
        {"core", "1", std::string(99, 'p'), "1"},
        {"fabric-status", "--local-wwn", "20:00:00:0d:ec"},
        {"fabric-status", "--local-wwn", "zz:00:00:0d:ec:a0:00:30"},
        {"fabric-status"},
        {"--handle"},
        {"--handle=x", "dir", "6"},
        {"--frob", "dir", "6"},
    };
    for (const auto &args : cases) {
        std::string line;
        for (const auto &a : args) line += a + " ";
        Outcome r = swmgmt(args);
        EXPECT_EQ(r.status, 2) << line << r.err;
        EXPECT_EQ(lines_of(r.err), 1u) << line << r.err;
        // rfind with position 0 finds the text only at the very start, so this demands that the
        // message begin with the program's name.
        EXPECT_EQ(r.err.rfind("swmgmt: ", 0), 0u) << line << r.err;
        EXPECT_TRUE(r.out.empty()) << line;
        std::vector<std::string> with_json = args;
        // Put first, so that --json stands before the argument at fault. The status must stay 2,
        // and the error must now come as a document on stdout as well.
        with_json.insert(with_json.begin(), "--json");
        Outcome j = swmgmt(with_json);
        EXPECT_EQ(j.status, 2) << line;
        EXPECT_EQ(document(j)["error"]["kind"], "usage") << line;
    }
    Outcome r = swmgmt({"dir", "six"});
    EXPECT_NE(r.err.find("'six'"), std::string::npos)
        << "names what was wrong: " << r.err;
}

TEST(Swmgmt, OptionsAnywhereShortLongAndEndOfOptions) {
    // Global options after the command, --opt=value, short options.
    json j = document(swmgmt({"cores", "-m", "5", "--json", "--handle=7"}));
    // Pids 604, 5120 and 7012: the -m filter must still hold with global options written after it.
    EXPECT_EQ(j["count"], 3);
    Outcome r = swmgmt({"-q", "cores"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.empty());
    // -q drops the output but not the status, which is then all a script has to go by.
    r = swmgmt({"--quiet", "core", "1", "fcdom", "1"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(r.out.empty());
    // After --, a process name may begin with '-'.
    r = swmgmt({"core", "--", "1", "-x", "1"});
    EXPECT_EQ(r.status, 3) << r.err;
    // Without its legend the plain answer is just the URI and the path, which makes it easy to
    // compare byte for byte.
    r = swmgmt({"--no-legend", "core-path", "core://5/7012"});
    EXPECT_EQ(r.out,
              "core://5/7012\n/tmp/switch/cores/"
              "core_0x502_vsan_mgr_log.7012.tar.gz\n");
    r = swmgmt({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("swmgmt 1.0.0", 0), 0u) << r.out;
    r = swmgmt({"-V"});
    EXPECT_EQ(r.out.rfind("swmgmt 1.0.0", 0), 0u) << r.out;
}

TEST(Swmgmt, HelpForTheProgramAndEachCommand) {
    Outcome r = swmgmt({"--help"});
    EXPECT_EQ(r.status, 0);
    // "core " has a space at its end because plain "core" would already be found in cores and
    // core-path.
    for (const char *c : {"dir", "supervisor", "switchover", "cores", "core ",
                          "core-path", "fabric-status", "--switch", "--json",
                          "--no-legend", "--quiet", "--version", "Exit status"})
        EXPECT_NE(r.out.find(c), std::string::npos) << c;
    for (const char *c : {"dir", "supervisor", "switchover", "cores", "core",
                          "core-path", "fabric-status"}) {
        // Help must come even though the command's required arguments are left out, which without
        // --help is a usage error.
        r = swmgmt({c, "--help"});
        EXPECT_EQ(r.status, 0) << c;
        EXPECT_NE(r.out.find(std::string("swmgmt ") + c), std::string::npos)
            << r.out;
    }
}

// The front end as a switch build makes it: no --switch, the platform's
// defaults.
TEST(Swmgmt, PlainSeamBuildsWithoutTheSimulatedPlatformsHeader) {
    // The switch file is empty because this build does not know the option; run would add it
    // otherwise and every call would fail.
    Outcome r = run(
        {{"--help"}, "", Stdout::kPipe, false, "tools/swmgmt/swmgmt-plain"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("--switch"), std::string::npos) << r.out;
    r = run(
        {{"dir", "6"}, "", Stdout::kPipe, false, "tools/swmgmt/swmgmt-plain"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("/var/sysmgr/core"), std::string::npos) << r.out;
    // Here --switch is passed on purpose, as an ordinary argument, to see it refused as unknown.
    r = run({{"--switch", kSample, "dir", "6"},
             "",
             Stdout::kPipe,
             false,
             "tools/swmgmt/swmgmt-plain"});
    EXPECT_EQ(r.status, 2);
}

// Times after 2038 (and in 2105) from the record's unsigned 32 bits.  The
// build selects 64-bit time on every host, 32-bit ones included.
static_assert(sizeof(time_t) == 8, "the build selects 64-bit time");

TEST(Swmgmt, TimesAfter2038) {
    // Both times exceed 2147483647, the last second a signed 32-bit time holds, which falls in
    // 2038. Read as signed they would become dates before 1970.
    const std::string sw =
        make_switch("late", {{"core_0x102_a_log.1.tar.gz", 2208988800u},
                             {"core_0x102_b_log.2.tar.gz", 4260211199u}});
    json j = document(swmgmt({"--json", "cores"}, sw));
    ASSERT_EQ(j["rows"].size(), 2u);
    EXPECT_EQ(j["rows"][0]["taken"], "2040-01-01T00:00:00Z");
    EXPECT_EQ(j["rows"][1]["taken"], "2104-12-31T23:59:59Z");
    // Parses a bound beyond 2038 as well and leaves only the archive of 2104.
    j = document(swmgmt({"--json", "cores", "--since", "2100-01-01"}, sw));
    EXPECT_EQ(j["count"], 1);
}

// The sample's fabric and local status files dated 2040 are read as any
// other (a 32-bit time_t cannot hold that date).
TEST(Swmgmt, StatusFilesDatedAfter2038) {
    const time_t t = 2224670400;  // 2040-06-30T12:00:00Z
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    for (const char *path :
         {"/mnt/pss/fabric_copy_r_s_status", "/tmp/cfg_status.log_1"})
        ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0) << path;
    Outcome r = swmgmt({"fabric-status", "--local-wwn", kLocalWwn});
    // A failed read of either file would show here, as status 5 or 1 in place of 0.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).back(), "9 switches");
    json j = document(swmgmt({"-j", "fabric-status", "-w", kLocalWwn}));
    ASSERT_EQ(j["rows"].size(), 9u);
    EXPECT_EQ(j["rows"][4]["wwn"], kLocalWwn);
    EXPECT_EQ(j["rows"][4]["local"], true);
}

// ---- Inside an archive ---------------------------------------------------

#ifdef SWMGMT_TEST_LIBARCHIVE

struct Member {
    // A size of -1 stands for the length of the data. Any other size is written into the header as
    // it is, so a test can make a header claim more than the archive holds.
    Member(std::string n, unsigned t = AE_IFREG, std::string d = "",
           std::string l = "", std::string h = "", int64_t s = -1)
        : name(std::move(n)),
          type(t),
          data(std::move(d)),
          link(std::move(l)),
          hardlink(std::move(h)),
          size(s) {}
    std::string name;
    unsigned type;
    std::string data;
    std::string link;      // symlink target
    std::string hardlink;  // hard link target
    int64_t size;          // declared size, when not data's
};

// Writes a gzip-compressed tar with the members in the order given. libarchive needs the filter
// and format set before the file is opened, and each header before its data. Names and links are
// stored as given, so an archive can hold paths that a normal tool would not write.
void make_archive(const std::string &path, const std::vector<Member> &members) {
    archive *a = archive_write_new();
    ASSERT_EQ(archive_write_add_filter_gzip(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_format_pax_restricted(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto &m : members) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, m.type);
        archive_entry_set_perm(e, m.type == AE_IFDIR ? 0755 : 0644);
        // 2026-12-18T01:23:45Z, the modified time that core info must show for each member. Fixed,
        // so that the output does not depend on when the test runs.
        archive_entry_set_mtime(e, 1797557025, 0);
        if (!m.link.empty()) archive_entry_set_symlink(e, m.link.c_str());
        // The entry type stays a regular file; it is the link target that makes the entry a hard
        // link.
        if (!m.hardlink.empty())
            archive_entry_set_hardlink(e, m.hardlink.c_str());
        // Set before the header is written, since the tar header holds the size and comes before
        // the data.
        archive_entry_set_size(
            e, m.size >= 0 ? m.size : static_cast<int64_t>(m.data.size()));
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << m.name;
        if (!m.data.empty()) {
            ASSERT_EQ(archive_write_data(a, m.data.data(), m.data.size()),
                      static_cast<la_ssize_t>(m.data.size()));
        }
        archive_entry_free(e);
    }
    // Closing writes the end of the archive and of the gzip stream, so its result is checked like
    // the writes before it.
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

// The paths below a folder, relative to it and each with its leading slash. They are sorted
// because directory iteration has no fixed order. The list shows names that came or went, not
// changed contents.
std::vector<std::string> tree(const std::string &dir) {
    std::vector<std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        out.push_back(e.path().string().substr(dir.size()));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Swmgmt, CoreInfoListsMembersAndExtractTakesThemOff) {
    // Made without archives, because make_switch writes plain text as contents and this test needs
    // a real tar file.
    const std::string sw = make_switch("extract", {});
    const std::string archive =
        "/tmp/cases/extract/cores/core_0x102_zone_log.42.tar.gz";
    // One member of each kind the listing names. The hard link comes after core.42, the member it
    // points to, so its target has already been extracted by then.
    make_archive(archive, {{"core.42", AE_IFREG, "the core image"},
                           {"logs", AE_IFDIR},
                           {"logs/zone.log", AE_IFREG, "line 1\nline 2\n"},
                           {"logs/latest", AE_IFLNK, "", "zone.log"},
                           {"core.link", AE_IFREG, "", "", "core.42"}});
    json j = document(swmgmt({"--json", "core", "info", "core://1/42"}, sw));
    EXPECT_EQ(j["archive"], archive);
    ASSERT_EQ(j["rows"].size(), 5u) << j.dump();
    EXPECT_EQ(j["rows"][0]["member"], "core.42");
    EXPECT_EQ(j["rows"][0]["type"], "file");
    // The length of "the core image": 14 bytes.
    EXPECT_EQ(j["rows"][0]["size"], 14);
    EXPECT_EQ(j["rows"][0]["modified"], "2026-12-18T01:23:45Z");
    EXPECT_TRUE(j["rows"][0]["link"].is_null());
    EXPECT_EQ(j["rows"][1]["type"], "directory");
    EXPECT_EQ(j["rows"][3]["type"], "symlink");
    EXPECT_EQ(j["rows"][3]["link"], "zone.log");
    EXPECT_EQ(j["rows"][4]["type"], "hardlink");
    // The archive is named by its path here and by URI above; both forms must lead to the same
    // file.
    Outcome r = swmgmt({"core", "info", archive}, sw);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("5 members"), std::string::npos) << r.out;

    r = swmgmt({"core", "extract", "core://1/42", "--output=/tmp/cases/out"},
               sw);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream core("/tmp/cases/out/core.42");
    // The extra parentheses keep this from being read as a function declaration; the empty braces
    // are the end-of-stream iterator.
    std::string text((std::istreambuf_iterator<char>(core)), {});
    EXPECT_EQ(text, "the core image");
    // Reads the link itself and does not follow it, so the target must be stored just as the
    // archive has it.
    EXPECT_EQ(fs::read_symlink("/tmp/cases/out/logs/latest"), "zone.log");
    // core.42 and core.link are two names for one file. A copy in place of a link would leave the
    // count at 1.
    EXPECT_EQ(fs::hard_link_count("/tmp/cases/out/core.42"), 2u);
    // Never over an existing file.
    auto before = tree("/tmp/cases/out");
    r = swmgmt({"core", "extract", archive, "-o", "/tmp/cases/out"}, sw);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("would overwrite"), std::string::npos) << r.err;
    EXPECT_EQ(tree("/tmp/cases/out"), before);
    r = swmgmt({"core", "info", "core://1/43"}, sw);
    EXPECT_EQ(r.status, 3);
}

TEST(Swmgmt, ExtractRefusesHostileArchives) {
    const std::string sw = make_switch("hostile-archives", {});
    struct Case {
        Case(const char *w, std::vector<Member> m, const char *r,
             std::vector<std::string> e = {})
            : what(w), members(std::move(m)), refusal(r), extra(std::move(e)) {}
        const char *what;
        std::vector<Member> members;
        // A piece of the message that names the reason. It proves that the archive was refused for
        // the fault under test and not for something else.
        const char *refusal;
        std::vector<std::string> extra;
    };
    // The first case begins with a harmless member, which must not be left behind either. A link
    // from d/l to ../../x climbs once to the output folder and once out of it. The link to "."
    // stays inside, so there it is the later path through it that is refused. 5000 bytes exceed
    // 4K, which is 4096. The cases that name "there" meet the file written in the loop below.
    const std::vector<Case> cases = {
        {"absolute path",
         {{"ok", AE_IFREG, "x"}, {"/tmp/cases/owned", AE_IFREG, "x"}},
         "absolute path"},
        {"dot-dot", {{"a/../../owned", AE_IFREG, "x"}}, "'..'"},
        {"dot-dot alone", {{"..", AE_IFDIR}}, "'..'"},
        {"absolute symlink",
         {{"l", AE_IFLNK, "", "/etc"}},
         "leaves the output"},
        {"symlink upwards",
         {{"d/l", AE_IFLNK, "", "../../x"}},
         "leaves the output"},
        {"through a link",
         {{"l", AE_IFLNK, "", "."}, {"l/f", AE_IFREG, "x"}},
         "through the link"},
        {"hard link out",
         {{"h", AE_IFREG, "", "", "/etc/passwd"}},
         "hard link"},
        {"hard link up", {{"h", AE_IFREG, "", "", "../x"}}, "hard link"},
        {"hard link through a link",
         {{"l", AE_IFLNK, "", "."}, {"h", AE_IFREG, "", "", "l/there"}},
         "hard link through the link"},
        {"folder over a file", {{"there", AE_IFDIR}}, "would overwrite"},
        {"character device", {{"tty", AE_IFCHR}}, "character-device"},
        {"block device", {{"disk", AE_IFBLK}}, "block-device"},
        {"FIFO", {{"pipe", AE_IFIFO}}, "fifo"},
        {"twice", {{"f", AE_IFREG, "a"}, {"f", AE_IFREG, "b"}}, "twice"},
        {"too large",
         {{"big", AE_IFREG, std::string(5000, 'b')}},
         "limit",
         {"--max-size", "4K"}},
        {"existing file", {{"there", AE_IFREG, "new"}}, "would overwrite"},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string archive = "/tmp/cases/hostile-archives/cores/h" +
                                    std::to_string(n) + ".tar.gz";
        // The number goes up here, after its use for the archive's name, so archive and output
        // folder of a case share it.
        const std::string out = "/tmp/cases/hostile-out" + std::to_string(n++);
        make_archive(archive, c.members);
        fs::create_directories(out);
        // Gives the overwrite cases something to run into.
        testing_support::write_file((out + "/there").c_str(), "old");
        auto before = tree(out);
        // By path, since names such as h0.tar.gz carry no module or pid that a URI could ask for.
        std::vector<std::string> args = {"core", "extract", archive, "-o", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Outcome r = swmgmt(args, sw);
        EXPECT_EQ(r.status, 1) << c.what << r.out;
        EXPECT_EQ(lines_of(r.err), 1u) << c.what << r.err;
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << c.what << r.err;
        EXPECT_NE(r.err.find("nothing extracted"), std::string::npos) << r.err;
        // Names alone are compared: no member, folder or temporary file may be left by a refused
        // archive.
        EXPECT_EQ(tree(out), before) << c.what;
        // Where two of the cases aim: one names this path outright, and a/../../owned comes to it
        // from the output folder, as a/.. is that folder and the next .. is /tmp/cases.
        EXPECT_FALSE(fs::exists("/tmp/cases/owned")) << c.what;
    }
    // The size limit holds also for the default 1 GiB: a header that claims
    // more is refused before anything is read.
    const std::string big = "/tmp/cases/hostile-archives/cores/big.tar.gz";
    // The header claims 2147483648 bytes, twice the default limit, while the member has no data
    // given. The refusal must rest on the claimed size.
    make_archive(big, {{"big", AE_IFREG, "", "", "", int64_t{1} << 31}});
    Outcome r =
        swmgmt({"core", "extract", big, "-o", "/tmp/cases/big-out"}, sw);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("limit of 1073741824 bytes"), std::string::npos)
        << r.err;
}

#endif

}  // namespace

// The order matters: change to the source folder, enter the sandbox, stage the sample, run the
// tests. The tests move and delete files under /tmp and /mnt, so nothing may run when the sandbox
// could not be entered.
int main(int argc, char **argv) {
    // The staging script is called by a relative path, so the working directory must be the source
    // tree.
    if (chdir(SYSMGRCMI_SOURCE_DIR) != 0) return perror("source dir"), 1;
    std::string why;
    // Both trees are handed over because the tests still need them inside: the scripts from one,
    // the programs from the other. Failure ends with 1, so it cannot be mistaken for a pass.
    if (!testing_support::enter_sandbox(
            &why, {SYSMGRCMI_SOURCE_DIR, SYSMGRCMI_BINARY_DIR})) {
        fprintf(stderr, "no private mount namespace (%s): tests not run\n",
                why.c_str());
        return 1;
    }
    // The single quotes keep a build path with spaces together as one argument for the shell.
    std::string stage = std::string("bash scripts/stage-sample-switch.sh '") +
                        SYSMGRCMI_BINARY_DIR + "'";
    // The variable is set first because the script started by system inherits the environment as
    // it is at that moment.
    if (setenv("SYSMGRCMI_IN_SANDBOX", "1", 1) != 0 ||
        system(stage.c_str()) != 0) {
        fprintf(stderr, "cannot stage the sample switch\n");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
