// cores --signatures and --group signature on a switch whose core folder
// holds the lab's real cores: each row's signature is its archive's,
// archives without one say why, groups follow the filters, the signature
// cache is used only for the file it was made of and never trusted when
// it cannot be, and an analysis helper that dies costs its archive alone.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core_analysis.h"
#include "crash_lab.h"

namespace {

namespace fs = std::filesystem;
using crash_lab::archives;
using nlohmann::json;

const char *const kPrograms[] = {"fcdomain", "zone", "port_mgr", "fspf",
                                 "snmpd"};
// Each program's top frame of its signature, by its function.
const std::map<std::string, std::string> kTopFunction = {
    {"fcdomain", "principal_write"},
    {"zone", "zone_check"},
    {"port_mgr", "port_state_update"},
    {"fspf", "spf_visit"},
    {"snmpd", "swutil_table_lookup"}};

std::string signature_of(const std::string &archive) {
    const int fd = open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << archive;
    const crash::CoreAnalysis r = crash::analyse_core_archive(fd, {});
    (void)close(fd);
    EXPECT_EQ(r.error, "") << archive;
    return r.signature;
}

// A simulated switch of its own under /tmp whose core folder holds copies
// of the lab's host cores, an archive with no core in it and a FIFO named
// like an archive.
struct Switch {
    std::string dir, cache;
    std::string no_core, fifo;

    explicit Switch(const std::string &name)
        : dir("/tmp/crash-sig-" + name), cache(dir + "/cache/signatures") {
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::create_directories(dir + "/cores");
        for (const char *p : kPrograms)
            for (const std::string &a : archives("host", p))
                fs::copy_file(
                    a, dir + "/cores/" + fs::path(a).filename().string());
        crash_lab::write_file(dir + "/notes.txt", "no core here\n");
        no_core = dir + "/cores/core_0x102_zone_log.99.tar.gz";
        const crash_lab::Outcome t = crash_lab::run(
            {"/usr/bin/tar", "-czf", no_core, "-C", dir, "notes.txt"});
        EXPECT_EQ(t.status, 0) << t.err;
        fifo = dir + "/cores/core_0x102_zone_log.98.tar.gz";
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        crash_lab::write_file(dir + "/switch.conf",
                              "directory 6 cores\nentity-map 22 16\n");
    }

    crash_lab::Outcome swmgmt(std::vector<std::string> args,
                              const std::vector<std::string> &env = {}) const {
        std::vector<std::string> argv = {CRASH_SWMGMT, "--switch",
                                         dir + "/switch.conf"};
        argv.insert(argv.end(), args.begin(), args.end());
        return crash_lab::run(argv, env);
    }
    std::vector<std::string> with_cache(std::vector<std::string> args) const {
        args.insert(args.end(),
                    {"--cache", cache, "--symbols", crash_lab::store("host")});
        return args;
    }
};

json json_of(const crash_lab::Outcome &o) {
    return json::parse(o.out, nullptr, false);
}

// The reason JSON's "unanalysed" gives for a path, "" when it is not there.
std::string reason_for(const json &j, const std::string &path) {
    for (const auto &u : j["unanalysed"])
        if (u["path"] == path) return u["reason"];
    return "";
}

TEST(CoresSignatures, EachRowsArchivesSignatureOrWhyNot) {
    const Switch sw("rows");
    const crash_lab::Outcome o =
        sw.swmgmt(sw.with_cache({"--json", "cores", "--signatures"}));
    ASSERT_EQ(o.status, 0) << o.err;
    const json j = json_of(o);
    ASSERT_FALSE(j.is_discarded()) << o.out;
    ASSERT_EQ(j["count"], 12) << o.out;
    std::set<std::string> distinct;
    for (const auto &row : j["rows"]) {
        const std::string path = row["path"];
        if (path == sw.no_core || path == sw.fifo) {
            EXPECT_TRUE(row["signature"].is_null()) << path;
            continue;
        }
        EXPECT_EQ(row["signature"], signature_of(path)) << path;
        distinct.insert(row["signature"].get<std::string>());
    }
    EXPECT_EQ(distinct.size(), 5u);
    EXPECT_NE(reason_for(j, sw.no_core).find("no core"), std::string::npos)
        << j["unanalysed"];
    EXPECT_EQ(reason_for(j, sw.fifo), "not a regular file");
    EXPECT_EQ(j["unanalysed"].size(), 2u);

    // The table: a SIGNATURE column before PATH, - and a footer line for
    // the archive without a core.
    const crash_lab::Outcome t =
        sw.swmgmt(sw.with_cache({"cores", "--signatures", "zone"}));
    ASSERT_EQ(t.status, 0) << t.err;
    const std::string header = t.out.substr(0, t.out.find('\n'));
    EXPECT_LT(header.find("TYPE  SIGNATURE  "), header.find("PATH")) << t.out;
    const size_t row = t.out.find("  file  -  ");
    ASSERT_NE(row, std::string::npos) << t.out;
    EXPECT_EQ(t.out.substr(row, t.out.find('\n', row) - row).find(sw.no_core) !=
                  std::string::npos,
              true)
        << t.out;
    EXPECT_NE(t.out.find("no signature: " + sw.no_core + ": no core"),
              std::string::npos)
        << t.out;
}

TEST(CoresSignatures, GroupsAfterTheFilters) {
    const Switch sw("groups");
    const crash_lab::Outcome o =
        sw.swmgmt(sw.with_cache({"--json", "cores", "--group", "signature"}));
    ASSERT_EQ(o.status, 0) << o.err;
    const json j = json_of(o);
    ASSERT_FALSE(j.is_discarded()) << o.out;
    // Five faults of two archives each, then the two without a signature.
    ASSERT_EQ(j["count"], 6) << o.out;
    for (size_t i = 0; i < 5; ++i) {
        const json &g = j["rows"][i];
        EXPECT_EQ(g["count"], 2) << g;
        const std::string process = g["processes"];
        ASSERT_EQ(kTopFunction.count(process), 1u) << g;
        EXPECT_EQ(g["top_frame"].get<std::string>().rfind(
                      kTopFunction.at(process), 0),
                  0u)
            << g;
        const std::string example = g["example"];
        EXPECT_NE(example.find("_" + process + "_log."), std::string::npos);
        EXPECT_EQ(g["signature"], signature_of(example)) << g;
        // Two cores taken seconds apart: not five in ten minutes.
        EXPECT_EQ(g["looping"], false);
    }
    EXPECT_TRUE(j["rows"][5]["signature"].is_null());
    EXPECT_EQ(j["rows"][5]["count"], 2);
    EXPECT_EQ(j["rows"][5]["processes"], "zone");

    struct Case {
        std::vector<std::string> args;
        size_t groups, archives;
    } cases[] = {
        {{"fcdomain"}, 1, 2},
        {{"-n", "3", "--sort", "name"}, 2, 3},  // fcdomain 2, fspf 1
        {{"-p", "snmpd", "--loop-count", "2"}, 1, 2},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--json", "cores", "--group",
                                         "signature"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const crash_lab::Outcome r = sw.swmgmt(sw.with_cache(args));
        ASSERT_EQ(r.status, 0) << c.args[0] << r.err;
        const json g = json_of(r);
        EXPECT_EQ(g["count"], c.groups) << c.args[0] << r.out;
        size_t n = 0;
        for (const auto &row : g["rows"]) n += row["count"].get<size_t>();
        EXPECT_EQ(n, c.archives) << c.args[0] << r.out;
    }
    // Two within a window of two: looping.
    const json loop = json_of(
        sw.swmgmt(sw.with_cache({"--json", "cores", "--group", "signature",
                                 "-p", "snmpd", "--loop-count", "2"})));
    EXPECT_EQ(loop["rows"][0]["looping"], true) << loop;
    // --group WORD as before names the process, grouped by process.
    const json old = json_of(sw.swmgmt({"--json", "cores", "--group", "zone"}));
    ASSERT_EQ(old["count"], 1) << old;
    EXPECT_EQ(old["rows"][0]["process"], "zone");
    EXPECT_EQ(old["rows"][0]["count"], 4);
}

// A cache line for an archive's file as it is now, claiming a signature.
std::string cache_line(const std::string &path, const std::string &context,
                       const std::string &signature) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return std::to_string(st.st_dev) + "\t" + std::to_string(st.st_ino) + "\t" +
           std::to_string(st.st_size) + "\t" +
           std::to_string(st.st_mtim.tv_sec) + "\t" +
           std::to_string(st.st_mtim.tv_nsec) + "\t" +
           std::to_string(st.st_ctim.tv_sec) + "\t" +
           std::to_string(st.st_ctim.tv_nsec) + "\t" + context + "\t0\t\t" +
           signature + "\t\ttop\n";
}

TEST(SignatureCache, UsedForItsFileAloneAndNeverTrustedBlindly) {
    const Switch sw("cache");
    const std::vector<std::string> args =
        sw.with_cache({"--json", "cores", "--signatures"});
    const crash_lab::Outcome cold = sw.swmgmt(args);
    ASSERT_EQ(cold.status, 0) << cold.err;
    struct stat st {};
    ASSERT_EQ(stat(sw.cache.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string cached = crash_lab::read_file(sw.cache);
    EXPECT_EQ(cached.rfind("swmgmt signature cache 1\n", 0), 0u);
    // The eleven regular files (the archive without a core too: its answer
    // is the file's), one line each; no temporary left.
    size_t lines = 0;
    for (char c : cached) lines += c == '\n';
    EXPECT_EQ(lines, 12u) << cached;
    EXPECT_EQ(std::distance(fs::directory_iterator(sw.dir + "/cache"),
                            fs::directory_iterator{}),
              1);
    const crash_lab::Outcome warm = sw.swmgmt(args);
    EXPECT_EQ(warm.status, 0) << warm.err;
    EXPECT_EQ(json_of(warm)["rows"], json_of(cold)["rows"]);
    EXPECT_EQ(json_of(warm)["unanalysed"], json_of(cold)["unanalysed"]);

    // An entry for the file as it is is taken (the answer is the cache's);
    // once the file changes (its times), it is not.
    const std::string a = archives("host", "zone")[0];
    const std::string copy =
        sw.dir + "/cores/" + fs::path(a).filename().string();
    // The context field of the first line (the eighth).
    std::string first = cached.substr(25, cached.find('\n', 25) - 25);
    std::vector<std::string> fields;
    for (size_t s = 0;;) {
        const size_t t = first.find('\t', s);
        fields.push_back(first.substr(s, t - s));
        if (t == std::string::npos) break;
        s = t + 1;
    }
    ASSERT_EQ(fields.size(), 13u) << first;
    const std::string forged = "sig1:00000000000000aa";
    crash_lab::write_file(sw.cache, "swmgmt signature cache 1\n" +
                                        cache_line(copy, fields[7], forged));
    const json taken = json_of(sw.swmgmt(args));
    bool seen = false;
    for (const auto &row : taken["rows"])
        if (row["path"] == copy) seen = row["signature"] == forged;
    EXPECT_TRUE(seen) << taken;
    // Stale: the archive touched since.
    ASSERT_EQ(
        crash_lab::run({"/usr/bin/touch", "-d", "2026-01-01", copy}).status, 0);
    crash_lab::write_file(sw.cache, "swmgmt signature cache 1\n" +
                                        cache_line(copy, fields[7], forged));
    ASSERT_EQ(
        crash_lab::run({"/usr/bin/touch", "-d", "2026-01-02", copy}).status, 0);
    const json stale = json_of(sw.swmgmt(args));
    for (const auto &row : stale["rows"])
        if (row["path"] == copy) {
            EXPECT_EQ(row["signature"], signature_of(copy));
        }
    // Another rule's context: not taken.
    crash_lab::write_file(sw.cache,
                          "swmgmt signature cache 1\n" +
                              cache_line(copy, "0123456789abcdef", forged));
    const json other = json_of(sw.swmgmt(args));
    for (const auto &row : other["rows"])
        if (row["path"] == copy) {
            EXPECT_EQ(row["signature"], signature_of(copy));
        }

    // Caches that cannot be trusted: the answer is the same as without
    // one, and the cache is rewritten as a regular file of its own.
    const crash_lab::Outcome reference =
        sw.swmgmt({"--json", "cores", "--signatures", "--symbols",
                   crash_lab::store("host"), "--cache", sw.dir + "/fresh"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string decoy = sw.dir + "/decoy";
    struct Hostile {
        const char *what;
        std::string bytes;  // the cache's bytes, unless special
        bool fifo = false, link = false;
    } hostile[] = {
        {"binary junk", std::string("\x7f"
                                    "ELF\0\xff\t\n\t%",
                                    10) +
                            std::string(5000, '\xfe')},
        {"another version",
         "swmgmt signature cache 2\n" + cache_line(copy, fields[7], forged)},
        {"bad escapes and fields",
         "swmgmt signature cache 1\n" +
             cache_line(copy, fields[7], forged).replace(0, 0, "%zz") +
             "1\t2\n\t\t\t\t\t\t\t\t\t\t\t\t\n"},
        {"a signature that is none",
         "swmgmt signature cache 1\n" +
             cache_line(copy, fields[7], "sig1:XYZ")},
        {"cut last line",
         "swmgmt signature cache 1\n" +
             cache_line(copy, fields[7], forged).substr(0, 60)},
        {"a FIFO", "", true, false},
        {"a link to another file", "", false, true},
    };
    for (const Hostile &h : hostile) {
        std::error_code ec;
        fs::remove(sw.cache, ec);
        crash_lab::write_file(decoy, "decoy\n");
        if (h.fifo)
            ASSERT_EQ(mkfifo(sw.cache.c_str(), 0600), 0);
        else if (h.link)
            fs::create_symlink(decoy, sw.cache);
        else
            crash_lab::write_file(sw.cache, h.bytes);
        const crash_lab::Outcome r = sw.swmgmt(args);
        EXPECT_EQ(r.status, 0) << h.what << r.err;
        EXPECT_EQ(json_of(r)["rows"], json_of(reference)["rows"]) << h.what;
        EXPECT_EQ(json_of(r)["unanalysed"], json_of(reference)["unanalysed"])
            << h.what;
        struct stat after {};
        ASSERT_EQ(lstat(sw.cache.c_str(), &after), 0) << h.what;
        EXPECT_TRUE(S_ISREG(after.st_mode)) << h.what;
        EXPECT_EQ(crash_lab::read_file(sw.cache).rfind(
                      "swmgmt signature cache 1\n", 0),
                  0u)
            << h.what;
        EXPECT_EQ(crash_lab::read_file(decoy), "decoy\n") << h.what;
    }
}

TEST(AnalysisHelper, ItsDeathCostsItsArchiveAlone) {
#if SYSMGRCMI_SANITIZED
    GTEST_SKIP() << "under AddressSanitizer the helper's address space is "
                    "not bounded";
#endif
    const Switch sw("helper");
    // An address space no program can start in: every helper dies, each
    // archive's row says so, the listing is whole but for the signatures.
    const crash_lab::Outcome o =
        sw.swmgmt({"--json", "cores", "--signatures", "--cache", sw.cache,
                   "--analysis-memory", "1M"});
    EXPECT_EQ(o.status, 5) << o.err;
    const json j = json_of(o);
    ASSERT_FALSE(j.is_discarded()) << o.out;
    EXPECT_EQ(j["count"], 12);
    size_t failed = 0;
    for (const auto &u : j["unanalysed"])
        failed += u["reason"].get<std::string>().find("analysis helper") !=
                  std::string::npos;
    EXPECT_EQ(failed, 11u) << j["unanalysed"];  // all but the FIFO
    EXPECT_EQ(j["warnings"].size(), 11u) << j["warnings"];
    // Failures are not kept: the next run analyses them.
    const crash_lab::Outcome again =
        sw.swmgmt({"--json", "cores", "--signatures", "--cache", sw.cache});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(json_of(again)["unanalysed"].size(), 2u);
}

TEST(AnalysisHelper, CallersStandardDescriptorsClosed) {
    // The archive's and the pipe's descriptors take the numbers 0 and 1
    // when the caller has none there: the helper still reads the one and
    // answers on the other.
    const Switch sw("closed");
    const crash_lab::Outcome o = crash_lab::run(
        {"/bin/sh", "-c",
         "exec 0<&- ; \"$0\" --json --switch \"$1\" cores --signatures "
         "--cache \"$2\" fcdomain > \"$3\"",
         CRASH_SWMGMT, sw.dir + "/switch.conf", sw.cache, sw.dir + "/out"});
    ASSERT_EQ(o.status, 0) << o.err;
    const json j =
        json::parse(crash_lab::read_file(sw.dir + "/out"), nullptr, false);
    ASSERT_EQ(j["count"], 2) << j;
    for (const auto &row : j["rows"])
        EXPECT_EQ(row["signature"], signature_of(row["path"])) << row;
}

// swmgmt watch --signatures --json running on a switch, its output in a
// file; stopped with SIGTERM (and waited for) when destroyed.
class Watching {
public:
    Watching(const Switch &sw, const std::string &out) : out_(out) {
        pid_ = fork();
        if (pid_ == 0) {
            const int fd =
                open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
            (void)unsetenv("DEBUGINFOD_URLS");
            execl(CRASH_SWMGMT, "swmgmt", "--switch",
                  (sw.dir + "/switch.conf").c_str(), "--json", "watch",
                  "--signatures", "--cache", sw.cache.c_str(), "--symbols",
                  crash_lab::store("host").c_str(), nullptr);
            _exit(127);
        }
    }
    ~Watching() { (void)stop(); }

    // The output's lines once pred holds for them, or after the bound.
    std::vector<json> lines_when(
        const std::function<bool(const std::vector<json> &)> &pred,
        std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        std::vector<json> l;
        do {
            l.clear();
            std::istringstream in(crash_lab::read_file(out_));
            for (std::string line; std::getline(in, line);)
                l.push_back(json::parse(line, nullptr, false));
            if (pred(l)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < end);
        return l;
    }

    // SIGTERM; the exit status, -1 when it did not end within 20 s.
    int stop() {
        if (pid_ <= 0) return status_;
        (void)kill(pid_, SIGTERM);
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int st = 0;
        while (waitpid(pid_, &st, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                (void)kill(pid_, SIGKILL);
                (void)waitpid(pid_, &st, 0);
                pid_ = -1;
                return status_ = -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        return status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

private:
    std::string out_;
    pid_t pid_ = -1;
    int status_ = -1;
};

size_t count_of(const std::vector<json> &l, const char *event) {
    size_t n = 0;
    for (const json &j : l) n += j.is_object() && j["event"] == event;
    return n;
}

// Waits for watch to have read the folder: archives renamed in (pids 900
// on), one every tenth of a second, until one is told analysed.
bool ready(Watching &w, const Switch &sw) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 900; std::chrono::steady_clock::now() < end; ++i) {
        const std::string probe = sw.dir + "/cores/core_0x102_zone_log." +
                                  std::to_string(i) + ".tar.gz";
        crash_lab::write_file(probe + ".tmp", "x");
        if (rename((probe + ".tmp").c_str(), probe.c_str()) != 0) return false;
        const auto l = w.lines_when(
            [](const auto &l) { return count_of(l, "core-analysed") >= 1; },
            std::chrono::milliseconds(100));
        if (count_of(l, "core-analysed") >= 1) return true;
    }
    return false;
}

// The lines of the archives of pids from 1000, not the probes'.
std::vector<json> told(const std::vector<json> &l) {
    std::vector<json> out;
    for (const json &j : l)
        if (j.is_object() && j["pid"].is_number() && j["pid"] >= 1000)
            out.push_back(j);
    return out;
}

TEST(WatchSignatures, CoreAnalysedFollowsEachCoreCreated) {
    const Switch sw("watch");
    Watching w(sw, sw.dir + "/watch.out");
    ASSERT_TRUE(ready(w, sw));
    const std::vector<std::string> in = {archives("host", "snmpd")[0],
                                         archives("host", "fspf")[0]};
    std::vector<std::string> paths;
    for (size_t i = 0; i < in.size(); ++i) {
        const std::string to = sw.dir + "/cores/core_0x102_" +
                               (i == 0 ? "snmpd" : "fspf") + "_log." +
                               std::to_string(7000 + i) + ".tar.gz";
        fs::copy_file(in[i], to + ".tmp");
        fs::rename(to + ".tmp", to);
        paths.push_back(to);
    }
    const auto l = told(w.lines_when(
        [](const auto &l) { return count_of(told(l), "core-analysed") >= 2; },
        std::chrono::seconds(120)));
    ASSERT_EQ(count_of(l, "core-analysed"), 2u);
    for (size_t i = 0; i < paths.size(); ++i) {
        size_t created = SIZE_MAX, analysed = SIZE_MAX;
        for (size_t k = 0; k < l.size(); ++k) {
            if (l[k]["path"] != paths[i]) continue;
            (l[k]["event"] == "core-created" ? created : analysed) = k;
        }
        ASSERT_LT(created, analysed) << paths[i];
        const json &a = l[analysed];
        EXPECT_EQ(a["signature"], signature_of(in[i])) << a;
        EXPECT_TRUE(a["error"].is_null()) << a;
        EXPECT_EQ(a["top_frame"].get<std::string>().rfind(
                      i == 0 ? "swutil_table_lookup" : "spf_visit", 0),
                  0u)
            << a;
        EXPECT_EQ(a["pid"], 7000 + i);
    }
    EXPECT_EQ(w.stop(), 0);
}

TEST(WatchSignatures, BurstOfTenThousandNeverHangs) {
    // Ten thousand links of one small archive published at once: each is
    // told created, and analysed or told not analysed (the queue's bound);
    // SIGTERM then ends watch at once.
    const Switch sw("burst");
    Watching w(sw, sw.dir + "/watch.out");
    ASSERT_TRUE(ready(w, sw));
    constexpr size_t kBurst = 10000;
    for (size_t i = 0; i < kBurst; ++i) {
        const std::string to = sw.dir + "/cores/core_0x102_port_mgr_log." +
                               std::to_string(100000 + i) + ".tar.gz";
        ASSERT_EQ(link(sw.no_core.c_str(), to.c_str()), 0) << to;
    }
    const auto l = told(w.lines_when(
        [](const auto &l) {
            return count_of(told(l), "core-analysed") >= kBurst;
        },
        std::chrono::seconds(300)));
    EXPECT_EQ(count_of(l, "core-created"), kBurst);
    ASSERT_EQ(count_of(l, "core-analysed"), kBurst);
    size_t no_core = 0, queue_full = 0;
    for (const json &j : l) {
        if (j["event"] != "core-analysed") continue;
        const std::string e = j["error"];
        no_core += e.find("no core") != std::string::npos;
        queue_full += e.find("were waiting") != std::string::npos;
    }
    EXPECT_EQ(no_core + queue_full, kBurst);
    EXPECT_GT(no_core, 0u);
    // Another burst, and SIGTERM in the midst of it: watch ends, exit
    // status 0, its helper killed and reaped.
    for (size_t i = 0; i < kBurst; ++i) {
        const std::string to = sw.dir + "/cores/core_0x102_fspf_log." +
                               std::to_string(200000 + i) + ".tar.gz";
        ASSERT_EQ(link(sw.no_core.c_str(), to.c_str()), 0) << to;
    }
    (void)w.lines_when(
        [](const auto &l) {
            return count_of(told(l), "core-created") > kBurst + 100;
        },
        std::chrono::seconds(60));
    EXPECT_EQ(w.stop(), 0);
}

}  // namespace
