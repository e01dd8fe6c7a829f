// The harness of the front-end tests: runs the real swmgmt and
// write-fabric-status binaries (through the build's run-target) inside the
// sandbox, on the staged sample switch or on small switches a test lays out
// for itself, and reads their JSON strictly.  Its main() enters the sandbox
// and stages the sample switch (scripts/stage-sample-switch.sh) before any
// test runs.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/json_check.h"
#include "support/sandbox.h"
#include "support/status_file.h"
#include "support/utf8_check.h"
#include "sysmgrsim.h"

namespace swmgmt_harness {

namespace fs = std::filesystem;
using nlohmann::json;

// The build tree; the sandbox keeps it reachable wherever it lies.
std::string build_path(const std::string &relative);

// The staged sample switch (examples/switch) and its local switch's WWN.
inline const std::string kSample = "/tmp/switch/switch.conf";
inline const std::string kLocalWwn = "20:00:00:0d:ec:a0:00:30";

struct Outcome {
    int status;
    std::string out, err;
};

enum class Stdout { kPipe, kFull, kClosed };

struct Invocation {
    std::vector<std::string> args;
    std::string switch_file = kSample;  // "" for none
    Stdout out = Stdout::kPipe;
    bool unprivileged = false;
    std::string binary = "tools/swmgmt/swmgmt";
    // Killed (status -1) when still running after this many seconds; 0 for
    // no bound.
    int kill_after_seconds = 0;
    // Run in the child just before it starts the program (limits, signal
    // dispositions).
    std::function<void()> in_child = nullptr;
    // >= 0: the program starts with only this many descriptor numbers free
    // under its limit (the others held open), so that its own opens fail
    // with EMFILE once they are taken.
    int free_descriptors = -1;
};

// Runs a program of the build as asked; status -1 when it did not exit.
Outcome run(const Invocation &how);

Outcome swmgmt(const std::vector<std::string> &args,
               const std::string &switch_file = kSample);

// Every JSON document is decoded strictly (UTF-8 and grammar) before it is
// read.
json document(const Outcome &r);

size_t lines_of(const std::string &s);
std::vector<std::string> lines(const std::string &s);

// A switch of its own for a test: its core directory holds the named
// archives (with the given times, seconds since the epoch).
struct Archive {
    std::string name;
    uint32_t time = 1790000000;
    std::string contents = "core";
};

std::string make_switch(const std::string &name,
                        const std::vector<Archive> &archives);

// tests/agentx/same_files.json: the files given to swmgmt and to the
// subagent alike, and the verdict and numbers both must answer (the
// subagent's twin, snmp/same_files_test.py, and watch's read it too).
json same_files();

// The display width of text as the tests write it: the CJK letters here
// take two columns, every other character one.
size_t columns(const std::string &s);

// The fabric status file is put back after each case.
class FabricFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(rename(testing_support::kFabricStatusPath, "/mnt/saved"), 0);
    }
    void TearDown() override {
        fs::remove_all(testing_support::kFabricStatusPath);
        ASSERT_EQ(rename("/mnt/saved", testing_support::kFabricStatusPath), 0);
    }
};

}  // namespace swmgmt_harness
