// The front end, the real swmgmt binary, on the sample switch: inside the
// sandbox, with the sample staged where the switch keeps its files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/json_check.h"
#include "support/sandbox.h"

namespace {

// The build tree, reached through a descriptor opened before the sandbox
// covered /tmp (where it may lie).
int build_dir_fd = -1;

std::string build_path(const std::string &relative) {
    return "/proc/self/fd/" + std::to_string(build_dir_fd) + "/" + relative;
}

struct Outcome {
    int status;
    std::string out, err;
};

std::string drain(int fd) {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

// Runs swmgmt on the staged sample switch with the given arguments.
Outcome swmgmt(const std::vector<std::string> &args) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {-1, "", "pipe"};
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]), close(err[0]), close(out[1]), close(err[1]);
        std::string binary = build_path("tools/swmgmt/swmgmt");
        std::vector<std::string> words = {"swmgmt", "--switch",
                                          "/tmp/switch/switch.conf"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    // Standard error is small; read standard output first, then it.
    Outcome r{-1, drain(out[0]), drain(err[0])};
    int status = 0;
    waitpid(child, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Checks that the texts appear in this order.
void expect_in_order(const std::string &text,
                     const std::vector<std::string> &parts) {
    size_t at = 0;
    for (const auto &p : parts) {
        size_t found = text.find(p, at);
        ASSERT_NE(found, std::string::npos)
            << "'" << p << "' after byte " << at << " in\n"
            << text;
        at = found + p.size();
    }
}

void expect_json(const Outcome &r) {
    std::string why;
    EXPECT_TRUE(testing_support::json_well_formed(r.out, &why)) << why << "\n"
                                                                << r.out;
}

size_t lines_of(const std::string &s) {
    size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

const std::string kLocalWwn = "20:00:00:0d:ec:a0:00:30";

TEST(Swmgmt, DirectoryLookup) {
    Outcome r = swmgmt({"dir", "6"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("/tmp/switch/cores"), std::string::npos) << r.out;
    r = swmgmt({"--json", "dir", "8"});
    EXPECT_EQ(r.status, 0);
    expect_json(r);
    EXPECT_NE(r.out.find("\"path\": \"/mnt/startup-cfg\""), std::string::npos)
        << r.out;
    r = swmgmt({"dir", "40"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("directory 40"), std::string::npos);
}

TEST(Swmgmt, SupervisorAndSwitchover) {
    Outcome r = swmgmt({"supervisor"});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_in_order(r.out,
                    {"state", "5", "redundancy_mode", "3", "peer_state", "6"});
    r = swmgmt({"--json", "supervisor"});
    expect_json(r);
    EXPECT_NE(r.out.find("\"peer_state\": 6"), std::string::npos) << r.out;
    r = swmgmt({"switchover", "1", "0x10"});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_json(swmgmt({"--json", "switchover", "1", "0"}));
}

// The sample's archives in the library's order: module, then process-name
// length and name, then pid.
struct CoreRow {
    int module;
    const char *process;
    int instance, pid;
};
const std::vector<CoreRow> kCoreRows = {
    {1, "zone", 1, 2201},     {1, "snmpd", 1, 911},
    {1, "fcdomain", 1, 4127}, {1, "fcdomain", 2, 15003},
    {1, "port_mgr", 1, 3310}, {2, "fspf", 1, 1201},
    {2, "fspf", 2, 1377},     {2, "zone", 1, 2450},
    {2, "port_mgr", 1, 880},  {5, "snmpd", 1, 604},
    {5, "fcdomain", 1, 5120}, {5, "vsan_mgr", 1, 7012},
};

TEST(Swmgmt, CoresWalksEveryArchiveInOrder) {
    Outcome r = swmgmt({"--json", "cores"});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_json(r);
    std::vector<std::string> rows;
    for (const auto &c : kCoreRows)
        rows.push_back("{\"module\": " + std::to_string(c.module) +
                       ", \"process\": \"" + c.process +
                       "\", \"instance\": " + std::to_string(c.instance) +
                       ", \"pid\": " + std::to_string(c.pid) + ",");
    expect_in_order(r.out, rows);
    r = swmgmt({"cores"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), 1 + kCoreRows.size())
        << "a header and a row per archive";
    EXPECT_EQ(r.out.find(".done"), std::string::npos);
    EXPECT_EQ(r.out.find("trace"), std::string::npos);
    expect_in_order(r.out,
                    {"7012", "2026-12-18T01:23:45Z",
                     "/tmp/switch/cores/core_0x502_vsan_mgr_log.7012.tar.gz"});

    r = swmgmt({"--json", "cores", "--module", "2"});
    ASSERT_EQ(r.status, 0);
    expect_json(r);
    expect_in_order(r.out, {"\"pid\": 1201", "\"pid\": 1377", "\"pid\": 2450",
                            "\"pid\": 880"});
    EXPECT_EQ(r.out.find("\"module\": 1,"), std::string::npos);
    r = swmgmt({"cores", "--process", "fcdomain"});
    EXPECT_EQ(lines_of(r.out), 4u) << r.out;
}

TEST(Swmgmt, CoreAndCorePath) {
    Outcome r = swmgmt({"--json", "core", "1", "fcdomain", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_json(r);
    expect_in_order(r.out,
                    {"\"module\": 1", "\"entity_index\": 22",
                     "\"process\": \"fcdomain\"", "\"instance\": 2",
                     "\"pid\": 15003", "\"taken\": \"2026-11-20T17:40:51Z\"",
                     "core_0x102_fcdomain_log.15003.tar.gz"});
    r = swmgmt({"core", "2", "zone", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("SYSMGRCMI_ERR_NOT_FOUND"), std::string::npos)
        << r.err;
    EXPECT_EQ(lines_of(r.err), 1u);

    r = swmgmt({"core-path", "core://5/7012"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.out.find("/tmp/switch/cores/core_0x502_vsan_mgr_log.7012.tar.gz"),
        std::string::npos);
    expect_json(swmgmt({"--json", "core-path", "core://5/7012"}));
}

TEST(Swmgmt, FabricStatusInWwnOrderWithTheLocalSwitchAtItsPlace) {
    Outcome r = swmgmt({"fabric-status", "--local-wwn", kLocalWwn});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_in_order(
        r.out,
        {"0f:27:00:00:00:00:00:00", "switch did not answer",
         "20:00:00:0d:ec:10:22:05", "10.20.0.5", "20:00:00:0d:ec:10:22:17",
         "20:00:00:0d:ec:10:22:2a", "ERRNO_ENOSPC", "no space left", kLocalWwn,
         "yes", "success: running-config copied", "20:00:00:0d:ec:10:31:3c",
         "fd00:20::3c", "20:00:00:0d:ec:10:35:41", "20:00:00:0d:ec:10:41:52",
         "20:00:00:0d:ec:10:18:66"});
    EXPECT_EQ(lines_of(r.out), 2 + 1 + 9u)
        << "local WWN, blank, header, nine switches";

    r = swmgmt(
        {"--json", "fabric-status", "--local-wwn", "0x2000000deca00030"});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_json(r);
    expect_in_order(r.out,
                    {"\"wwn\": \"0f:27:00:00:00:00:00:00\"", "\"valid\": false",
                     "\"wwn\": \"" + kLocalWwn + "\"", "\"local\": true",
                     "\"result\": \"SUCCESS\""});
}

TEST(Swmgmt, FailedQuestionNamesItsCode) {
    ASSERT_EQ(rename("/tmp/cfg_status.log_1", "/tmp/cfg_status.saved"), 0);
    ASSERT_EQ(rename("/mnt/pss/fabric_copy_r_s_status", "/mnt/pss/saved"), 0);
    Outcome r = swmgmt({"fabric-status", "--local-wwn", kLocalWwn});
    Outcome j = swmgmt({"--json", "fabric-status", "--local-wwn", kLocalWwn});
    ASSERT_EQ(rename("/tmp/cfg_status.saved", "/tmp/cfg_status.log_1"), 0);
    ASSERT_EQ(rename("/mnt/pss/saved", "/mnt/pss/fabric_copy_r_s_status"), 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("SYSMGRCMI_ERR_FILE_ABSENT"), std::string::npos)
        << r.err;
    EXPECT_EQ(j.status, 1);
    expect_json(j);
    EXPECT_NE(j.out.find("\"name\": \"SYSMGRCMI_ERR_FILE_ABSENT\""),
              std::string::npos);
}

TEST(Swmgmt, BadArgumentsExitWithStatus2AndOneLine) {
    const std::vector<std::vector<std::string>> cases = {
        {"frobnicate"},
        {},
        {"dir", "six"},
        {"dir", "4294967296"},
        {"switchover", "1"},
        {"switchover", "1", "-1"},
        {"cores", "--module", "x"},
        {"core", "1", "fcdomain", "0"},
        {"core-path", "http://5/7012"},
        {"core-path", "no-scheme-here"},
        {"fabric-status", "--local-wwn", "20:00:00:0d:ec"},
        {"fabric-status", "--local-wwn", "zz:00:00:0d:ec:a0:00:30"},
        {"fabric-status"},
        {"--handle"},
    };
    for (const auto &args : cases) {
        std::string line;
        for (const auto &a : args) line += a + " ";
        Outcome r = swmgmt(args);
        EXPECT_EQ(r.status, 2) << line << r.err;
        EXPECT_EQ(lines_of(r.err), 1u) << line << r.err;
        EXPECT_EQ(r.err.rfind("swmgmt: ", 0), 0u) << line << r.err;
        EXPECT_TRUE(r.out.empty()) << line;
        Outcome j = swmgmt([&] {
            auto a = args;
            a.insert(a.begin(), "--json");
            return a;
        }());
        EXPECT_EQ(j.status, 2) << line;
        expect_json(j);
    }
    Outcome r = swmgmt({"dir", "six"});
    EXPECT_NE(r.err.find("'six'"), std::string::npos)
        << "names what was wrong: " << r.err;
}

TEST(Swmgmt, HelpForTheProgramAndEachCommand) {
    Outcome r = swmgmt({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *c : {"dir", "supervisor", "switchover", "cores", "core ",
                          "core-path", "fabric-status"})
        EXPECT_NE(r.out.find(c), std::string::npos) << c;
    for (const char *c : {"dir", "supervisor", "switchover", "cores", "core",
                          "core-path", "fabric-status"}) {
        r = swmgmt({c, "--help"});
        EXPECT_EQ(r.status, 0) << c;
        EXPECT_EQ(r.out.rfind(std::string("usage: swmgmt [options] ") + c, 0),
                  0u)
            << r.out;
    }
}

}  // namespace

int main(int argc, char **argv) {
    // Reach the source and build trees before the sandbox covers /tmp.
    if (chdir(SYSMGRCMI_SOURCE_DIR) != 0) return perror("source dir"), 1;
    build_dir_fd = open(SYSMGRCMI_BINARY_DIR, O_PATH | O_DIRECTORY);
    if (build_dir_fd < 0) return perror("build dir"), 1;
    std::string why;
    if (!testing_support::enter_sandbox(&why)) {
        fprintf(stderr, "no private mount namespace (%s): tests not run\n",
                why.c_str());
        return 1;
    }
    std::string stage = "bash scripts/stage-sample-switch.sh " + build_path("");
    if (setenv("SYSMGRCMI_IN_SANDBOX", "1", 1) != 0 ||
        system(stage.c_str()) != 0) {
        fprintf(stderr, "cannot stage the sample switch\n");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
