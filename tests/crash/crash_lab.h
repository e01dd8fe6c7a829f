// The crash tests' lab: the cores scripts/make-crash-cores.sh made for each
// target (lab/<target>/{cores,switch,symbols}), the programs' sources, and
// the real programs the tests meet: swmgmt, and a debuginfod server.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace crash_lab {

inline const std::string kLab = CRASH_LAB;

// The archives of a program's cores for a target, oldest pid first.
std::vector<std::string> archives(const std::string &target,
                                  const std::string &program);
std::string store(const std::string &target);      // lab/<target>/symbols
std::string on_switch(const std::string &target);  // lab/<target>/switch

// The number of the line of a program's source file that holds the
// marker "// the fault".
int fault_line(const std::string &source_file);

struct Outcome {
    int status = -1;  // the exit status; -1 when it did not exit
    std::string out, err;
};

// Runs a program with arguments; env entries NAME=VALUE are added to (or
// replace) the environment, NAME= alone removes NAME.
Outcome run(const std::vector<std::string> &argv,
            const std::vector<std::string> &env = {});

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);

// A debuginfod server (Debian's) serving a folder, on 127.0.0.1 at a port
// it was free to take; stopped (SIGTERM, then waited for) when destroyed.
class Debuginfod {
public:
    // Starts it on dir (-L -F: the ELF files under dir, links followed)
    // and waits until it serves the debug information of every build-id.
    Debuginfod(const std::string &dir, const std::string &db,
               const std::vector<std::string> &build_ids);
    ~Debuginfod();
    Debuginfod(const Debuginfod &) = delete;
    Debuginfod &operator=(const Debuginfod &) = delete;

    bool ready() const { return ready_; }
    const std::string &url() const { return url_; }
    const std::string &log() const { return log_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string url_, log_;
};

}  // namespace crash_lab
