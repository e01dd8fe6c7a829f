// swmgmt cores and space: each archive's size, the total and the file
// system's space against stat and df, sizes in human units against
// coreutils' numfmt, and the per-process summary (cores --group) with its
// looping rule.

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "swmgmt_harness.h"

namespace {

using namespace swmgmt_harness;

// The standard output of a shell command line.
std::string shell_output(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    (void)pclose(p);
    return out;
}

std::vector<std::string> words(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string cores_of(const std::string &sw) {
    return sw.substr(0, sw.rfind('/')) + "/cores";
}

// Sets a file's size without writing its bytes (a sparse file past 4 GiB
// costs tmpfs nothing) and puts its time back.
void resize(const std::string &path, uint64_t size, uint32_t time) {
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
    const auto t = static_cast<time_t>(time);
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Sizes from nothing to past 4 GiB: each row's size is its archive's as
// stat tells it, the total their sum as du -b adds the files, the file
// system's free and total bytes df -B1's, and the table's human units
// numfmt's (powers of 1024, rounded up, as ls -h).
TEST(SwmgmtSpace, SizesAndTotalsAreTheFileSystems) {
    const std::vector<uint64_t> sizes = {
        0,       1023,    1024,  1536,          160000,
        1048575, 1048576, 10239, 5368709121ull, (uint64_t{1} << 32) + 7};
    std::vector<Archive> archives;
    for (size_t i = 0; i < sizes.size(); ++i)
        archives.push_back({"core_0x102_p" + std::to_string(i) + "_log." +
                                std::to_string(100 + i) + ".tar.gz",
                            static_cast<uint32_t>(1790000000 + i), ""});
    const std::string sw = make_switch("sizes", archives);
    const std::string dir = cores_of(sw);
    for (size_t i = 0; i < sizes.size(); ++i)
        resize(dir + "/" + archives[i].name, sizes[i], archives[i].time);

    Outcome r = swmgmt({"--json", "cores", "--sort=time"}, sw);
    ASSERT_EQ(r.status, 0) << r.err;
    json j = document(r);
    ASSERT_EQ(j["rows"].size(), sizes.size()) << j.dump();
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string path = j["rows"][i]["path"];
        const std::string stat_size =
            words(shell_output("stat -c %s '" + path + "'")).at(0);
        EXPECT_EQ(j["rows"][i]["size"].get<uint64_t>(), std::stoull(stat_size))
            << path;
        EXPECT_EQ(j["rows"][i]["size"].get<uint64_t>(), sizes[i]) << path;
    }
    // du -b counts the folder itself too: the files alone, then their sum.
    uint64_t du_sum = 0;
    for (const auto &line :
         lines(shell_output("du -b '" + dir + "'/core_* | cut -f1")))
        du_sum += std::stoull(line);
    EXPECT_EQ(j["total_bytes"].get<uint64_t>(), du_sum);
    const std::vector<std::string> df =
        words(shell_output("df -B1 --output=avail,size '" + dir + "'"));
    ASSERT_EQ(df.size(), 4u);  // the header's two words, then the values
    EXPECT_EQ(j["fs_free_bytes"].get<uint64_t>(), std::stoull(df[2]));
    EXPECT_EQ(j["fs_total_bytes"].get<uint64_t>(), std::stoull(df[3]));
    EXPECT_EQ(j["count"], sizes.size());

    r = swmgmt({"cores", "--sort=time", "--human-readable"}, sw);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> l = lines(r.out);
    ASSERT_EQ(l.size(), 1 + sizes.size() + 3) << r.out;
    std::string numbers;
    for (uint64_t s : sizes) {
        numbers += ' ';
        numbers += std::to_string(s);
    }
    const std::vector<std::string> want =
        words(shell_output("numfmt --to=iec --round=up" + numbers));
    ASSERT_EQ(want.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(words(l[1 + i]).at(6), want[i]) << l[1 + i];
    const std::string total =
        words(shell_output("numfmt --to=iec --round=up " +
                           std::to_string(j["total_bytes"].get<uint64_t>())))
            .at(0);
    EXPECT_EQ(l.back().rfind(total + " in all; file system: ", 0), 0u)
        << l.back();

    // A filter's total is the listed archives' alone.
    j = document(swmgmt({"--json", "cores", "-p", "p4"}, sw));
    EXPECT_EQ(j["total_bytes"], 160000u) << j.dump();

    // An archive that is a link is counted as the library reads it, its
    // target's size, not the link's own.
    const std::string target = dir + "/../linked-target";
    testing_support::write_file(target.c_str(), std::string(3000, 'x'));
    ASSERT_EQ(symlink("../linked-target",
                      (dir + "/core_0x102_linked_log.77.tar.gz").c_str()),
              0);
    j = document(swmgmt({"--json", "cores", "-p", "linked"}, sw));
    ASSERT_EQ(j["rows"].size(), 1u) << j.dump();
    EXPECT_EQ(j["rows"][0]["size"], 3000u) << j.dump();
    EXPECT_EQ(j["total_bytes"], 3000u) << j.dump();
}

// One process in a crash loop, 50 archives within ten minutes, beside
// processes that are not: the summary's counts, bytes and times are the
// directory's, and looping follows the rule and its settings.
TEST(SwmgmtSpace, GroupShowsEachProcessAndWhichIsLooping) {
    const uint32_t t0 = 1790000000;
    std::vector<Archive> archives;
    // fcdomain: 50 archives 12 s apart (588 s from first to last).
    for (int i = 0; i < 50; ++i)
        archives.push_back(
            {"core_0x102_fcdomain_log." + std::to_string(1000 + i) + ".tar.gz",
             t0 + 12 * static_cast<uint32_t>(i),
             std::string(static_cast<size_t>(i + 1), 'x')});
    // zone: five archives spanning exactly 600 s, outside a 600 s window;
    // snmpd on module 2: four within a minute.
    for (uint32_t i = 0; i < 5; ++i)
        archives.push_back(
            {"core_0x102_zone_log." + std::to_string(2000 + i) + ".tar.gz",
             t0 + 150 * i, "zz"});
    for (uint32_t i = 0; i < 4; ++i)
        archives.push_back(
            {"core_0x202_snmpd_log." + std::to_string(3000 + i) + ".tar.gz",
             t0 + 10 * i, "s"});
    // fspf on module 2: five within 40 s, taken in another order than their
    // pids' (the walk's): the newest has the lowest pid.
    const uint32_t fspf_times[] = {40, 0, 30, 10, 20};
    for (uint32_t i = 0; i < 5; ++i)
        archives.push_back(
            {"core_0x202_fspf_log." + std::to_string(4000 + i) + ".tar.gz",
             t0 + fspf_times[i], "f"});
    const std::string sw = make_switch("loop", archives);

    struct Expected {
        int module;
        std::string process;
        uint32_t count;
        uint64_t bytes;
        uint32_t first, last;
    };
    const std::vector<Expected> groups = {
        {1, "fcdomain", 50, 50 * 51 / 2, t0, t0 + 588},
        {1, "zone", 5, 10, t0, t0 + 600},
        {2, "fspf", 5, 5, t0, t0 + 40},
        {2, "snmpd", 4, 4, t0, t0 + 30},
    };
    struct Case {
        std::vector<std::string> options;
        std::vector<bool> looping;  // fcdomain, zone, fspf, snmpd
    };
    const std::vector<Case> cases = {
        {{}, {true, false, true, false}},
        {{"--loop-window", "601"}, {true, true, true, false}},
        {{"--loop-window", "40"}, {false, false, false, false}},
        {{"--loop-window", "41"}, {false, false, true, false}},
        {{"--loop-count=4"}, {true, true, true, true}},
        {{"--loop-count", "51"}, {false, false, false, false}},
        {{"--loop-count", "50", "--loop-window", "588"},
         {false, false, false, false}},
        {{"--loop-count", "50", "--loop-window", "0x24d"},
         {true, false, false, false}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--json", "cores", "--group"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string line;
        for (const auto &a : args) line += a + " ";
        Outcome r = swmgmt(args, sw);
        ASSERT_EQ(r.status, 0) << line << r.err;
        json j = document(r);
        ASSERT_EQ(j["rows"].size(), groups.size()) << line << j.dump();
        uint64_t bytes = 0;
        for (size_t i = 0; i < groups.size(); ++i) {
            const json &row = j["rows"][i];
            const Expected &g = groups[i];
            EXPECT_EQ(row["module"], g.module) << line << i;
            EXPECT_EQ(row["entity_index"], 21 + g.module) << line << i;
            EXPECT_EQ(row["process"], g.process) << line << i;
            EXPECT_EQ(row["count"], g.count) << line << i;
            EXPECT_EQ(row["bytes"], g.bytes) << line << i;
            json listed = document(swmgmt(
                {"--json", "cores", "-p", g.process, "--sort=time"}, sw));
            EXPECT_EQ(row["first_taken"], listed["rows"].front()["taken"])
                << line << i;
            EXPECT_EQ(row["last_taken"], listed["rows"].back()["taken"])
                << line << i;
            EXPECT_EQ(row["looping"], c.looping[i]) << line << i;
            bytes += g.bytes;
        }
        EXPECT_EQ(j["total_bytes"], bytes) << line;
    }
    Outcome r = swmgmt({"cores", "--group", "-m", "1"}, sw);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n2 processes\n"), std::string::npos) << r.out;
    for (const char *bad : {"--loop-count=0", "--loop-window=x"}) {
        r = swmgmt({"cores", "--group", bad}, sw);
        EXPECT_EQ(r.status, 2) << bad << r.err;
    }
    r = swmgmt({"cores", "--group", "--sort=time"}, sw);
    EXPECT_EQ(r.status, 2) << r.err;
}

}  // namespace
