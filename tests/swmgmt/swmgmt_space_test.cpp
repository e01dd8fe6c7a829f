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
    // The table's first core directory, the subagent's twin's too.
    const json space = same_files()["space"][0];
    std::vector<Archive> archives;
    std::vector<uint64_t> sizes;
    for (const json &a : space["archives"]) {
        archives.push_back({a[0], a[1], ""});
        sizes.push_back(a[2]);
    }
    ASSERT_FALSE(archives.empty());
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
    EXPECT_EQ(j["total_bytes"], space["total_bytes"]);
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

// The library lists names: a folder, a FIFO and a link to a folder named
// like archives are rows, each with its type, and no size: the total (and
// --group's bytes) are the regular files' alone.
TEST(SwmgmtSpace, FoldersAndFifosNamedLikeArchivesHaveNoSize) {
    const std::string sw = make_switch(
        "types",
        {{"core_0x102_zone_log.1.tar.gz", 1790000001, std::string(700, 'z')}});
    const std::string dir = cores_of(sw);
    fs::create_directories(dir + "/core_0x102_zone_log.2.tar.gz/inside");
    testing_support::write_file(
        (dir + "/core_0x102_zone_log.2.tar.gz/inside/big").c_str(),
        std::string(5000, 'b'));
    ASSERT_EQ(mkfifo((dir + "/core_0x102_zone_log.3.tar.gz").c_str(), 0600), 0);
    ASSERT_EQ(symlink("core_0x102_zone_log.2.tar.gz",
                      (dir + "/core_0x102_zone_log.4.tar.gz").c_str()),
              0);
    json j = document(swmgmt({"--json", "cores"}, sw));
    std::map<int, std::pair<json, json>> got;  // pid: type, size
    for (const json &row : j["rows"])
        got[row["pid"].get<int>()] = {row["type"], row["size"]};
    EXPECT_EQ(got, (std::map<int, std::pair<json, json>>{
                       {1, {"file", 700}},
                       {2, {"directory", nullptr}},
                       {3, {"fifo", nullptr}},
                       {4, {"directory", nullptr}}}))
        << j.dump();
    EXPECT_EQ(j["total_bytes"], 700u);
    j = document(swmgmt({"--json", "cores", "--group"}, sw));
    ASSERT_EQ(j["rows"].size(), 1u) << j.dump();
    EXPECT_EQ(j["rows"][0]["count"], 4);
    EXPECT_EQ(j["rows"][0]["bytes"], 700u);

    // The table keeps its columns and shows the type before the path.
    Outcome r = swmgmt({"cores"}, sw);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> l = lines(r.out);
    ASSERT_EQ(l.size(), 1 + 4 + 3) << r.out;
    EXPECT_EQ(words(l[0]), (std::vector<std::string>{
                               "MODULE", "ENTITY_INDEX", "PROCESS", "INSTANCE",
                               "PID", "TAKEN", "SIZE", "TYPE", "PATH"}));
    const std::vector<std::string> fifo = words(l[3]);
    ASSERT_EQ(fifo.size(), 9u) << l[3];
    EXPECT_EQ(fifo[4], "3");
    EXPECT_EQ(fifo[6], "-");
    EXPECT_EQ(fifo[7], "fifo");
    EXPECT_EQ(l.back().rfind("700 bytes in all; ", 0), 0u) << l.back();
}

// One process in a crash loop, 50 archives within ten minutes, beside
// processes that are not: the summary's counts, bytes and times are the
// directory's, and looping follows the rule and its settings.
TEST(SwmgmtSpace, GroupShowsEachProcessAndWhichIsLooping) {
    // The table's second core directory, the subagent's twin's too:
    // fcdomain on module 1, 50 archives 12 s apart (588 s from first to
    // last); zone, five archives spanning exactly 600 s, outside a 600 s
    // window; on module 2 fspf, five within 40 s taken in another order
    // than their pids' (the walk's: the newest has the lowest pid), and
    // snmpd, four within a minute.
    const json space = same_files()["space"][1];
    std::vector<Archive> archives;
    for (const json &a : space["archives"])
        archives.push_back({a[0], a[1], std::string(a[2].get<size_t>(), 'x')});
    const std::string sw = make_switch("loop", archives);

    struct Expected {
        int module;
        std::string process;
        uint32_t count;
        uint64_t bytes;
        bool looping;  // by the default rule
    };
    std::vector<Expected> groups;
    for (const json &p : space["processes"])
        groups.push_back(
            {p["module"], p["process"], p["count"], p["bytes"], p["looping"]});
    ASSERT_EQ(groups.size(), 4u);
    std::vector<bool> by_default;
    for (const Expected &g : groups) by_default.push_back(g.looping);
    struct Case {
        std::vector<std::string> options;
        std::vector<bool> looping;  // fcdomain, zone, fspf, snmpd
    };
    const std::vector<Case> cases = {
        {{}, by_default},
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
        EXPECT_EQ(j["total_bytes"], space["total_bytes"]) << line;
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
