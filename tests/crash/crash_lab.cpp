/*
 * Helpers the crash tests share for finding prepared cores and for driving real programs. Paths
 * are built under the lab folder, and archives are sorted by the pid in their names. One routine
 * forks and execs a program, collects its two output streams apart and reports how it ended. The
 * debuginfod wrapper picks a port, starts the server in a child, then uses that same routine to
 * query it until each build-id is found or time runs out; its destructor ends the child.
 */
#include "crash_lab.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace crash_lab {
namespace fs = std::filesystem;

std::vector<std::string> archives(const std::string &target,
                                  const std::string &program) {
    std::vector<std::pair<long, std::string>> found;
    const std::string prefix = "core_0x102_" + program + "_log.";
    // With an error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto &e :
         fs::directory_iterator(kLab + "/" + target + "/cores", ec)) {
        const std::string name = e.path().filename();
        if (name.rfind(prefix, 0) != 0) continue;
        // atol stops at the first non-digit: "core_0x102_zone_log.99.tar.gz" gives 99. Sorting on
        // the number puts 99 before 1000, which sorting by name would not.
        found.push_back({atol(name.c_str() + prefix.size()), e.path()});
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto &f : found) out.push_back(f.second);
    return out;
}

std::string store(const std::string &target) {
    return kLab + "/" + target + "/symbols";
}

std::string on_switch(const std::string &target) {
    return kLab + "/" + target + "/switch";
}

// Lines count from 1, so 0 means the marker was not found or the file could not be read.
int fault_line(const std::string &source_file) {
    std::ifstream in(std::string(CRASH_PROGRAMS_SOURCE) + "/" + source_file);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find("// the fault") != std::string::npos) return n;
    return 0;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

namespace {

// Reads until end of file, which comes once every copy of the pipe's write end is closed, or until
// a read error.
std::string drain(int fd) {
    std::string s;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, n);
    return s;
}

}  // namespace

Outcome run(const std::vector<std::string> &argv,
            const std::vector<std::string> &env) {
    Outcome o;
    // stderr into a file, stdout through a pipe: neither can fill up.
    char err_name[] = "/tmp/crash-run-XXXXXX";
    const int err = mkstemp(err_name);
    int out[2];
    if (err < 0 || pipe2(out, O_CLOEXEC) != 0) return o;
    const pid_t pid = fork();
    if (pid == 0) {
        (void)dup2(out[1], 1);
        (void)dup2(err, 2);
        for (const std::string &e : env) {
            const size_t eq = e.find('=');
            // "A=" has its '=' at 1 and size 2, so A is removed; "A=b" has size 3 and is set.
            if (eq + 1 == e.size())
                (void)unsetenv(e.substr(0, eq).c_str());
            else
                (void)setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(),
                             1);
        }
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, so argv[0] has to be a path. It returns only on failure,
        // told as status 127.
        execv(args[0], args.data());
        _exit(127);
    }
    (void)close(out[1]);
    // Drained before waitpid: a child that fills the pipe would block in write and never exit.
    o.out = drain(out[0]);
    (void)close(out[0]);
    int status = 0;
    (void)waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Opened anew by name, since err shares its file offset with the child and stands where the
    // child stopped writing.
    o.err = read_file(err_name);
    (void)close(err);
    (void)unlink(err_name);
    return o;
}

namespace {

// A port on 127.0.0.1 that no one listens on now.
int free_port() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    // The port stays zero from the initialiser, so bind lets the kernel choose one and getsockname
    // reads it back.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    (void)close(s);
    return port;
}

}  // namespace

Debuginfod::Debuginfod(const std::string &dir, const std::string &db,
                       const std::vector<std::string> &build_ids) {
    const int port = free_port();
    url_ = "http://127.0.0.1:" + std::to_string(port);
    log_ = db + ".log";
    pid_ = fork();
    if (pid_ == 0) {
        const int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        (void)dup2(log, 1);
        (void)dup2(log, 2);
        const std::string p = std::to_string(port);
        execl(CRASH_DEBUGINFOD, "debuginfod", "-p", p.c_str(), "-d", db.c_str(),
              "-L", "-F", "-t", "1", dir.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // Waits until it has indexed the store: each build-id's debug
    // information is served.  Indexing a few files takes well under a
    // second on a quiet machine; the bound is far above what a busy one
    // needs.  A client cache of its own for each try: a cache keeps the
    // answer "not found" for ten minutes.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Both the count of build-ids found and the index of the next to ask for: a miss asks for the
    // same one again.
    size_t served = 0;
    for (unsigned n = 0;
         served < build_ids.size() && std::chrono::steady_clock::now() < until;
         ++n) {
        const std::string cache = db + ".client-cache-" + std::to_string(n);
        Outcome o =
            run({"/usr/bin/debuginfod-find", "debuginfo", build_ids[served]},
                {"DEBUGINFOD_URLS=" + url_, "DEBUGINFOD_CACHE_PATH=" + cache,
                 "DEBUGINFOD_TIMEOUT=5"});
        std::error_code ec;
        fs::remove_all(cache, ec);
        if (o.status == 0)
            ++served;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // False when the time ran out first; with no build-ids it is true at once, without a query.
    ready_ = served == build_ids.size();
}

Debuginfod::~Debuginfod() {
    // kill with -1 would signal every process the caller may signal.
    if (pid_ <= 0) return;
    (void)kill(pid_, SIGTERM);
    int status = 0;
    (void)waitpid(pid_, &status, 0);
}

}  // namespace crash_lab
