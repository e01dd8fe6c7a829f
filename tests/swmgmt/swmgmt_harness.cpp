// The front-end tests' harness (swmgmt_harness.h) and their main().

#include "swmgmt_harness.h"

#include <poll.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>

namespace swmgmt_harness {

// The build directory is fixed when the tests are compiled, so the result does not depend on the
// working directory.
std::string build_path(const std::string &relative) {
    return std::string(SYSMGRCMI_BINARY_DIR) + "/" + relative;
}

namespace {

using Clock = std::chrono::steady_clock;

// Both pipes read together until both end, so that a child filling one
// never waits on the other; the child is killed once deadline (when set)
// has passed.
void drain(int out_fd, int err_fd, std::string &out, std::string &err,
           pid_t child, std::optional<Clock::time_point> deadline) {
    // fds and into run in parallel: index 0 is the child's output, index 1 its errors.
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string *into[2] = {&out, &err};
    char buf[4096];
    for (int open_pipes = 2; open_pipes > 0;) {
        int wait_ms = -1;
        if (deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    *deadline - Clock::now());
            // The time left is cut to whole milliseconds, so one is added to the wait: with 1.6 ms
            // left the count is 1 and poll waits 2 ms, waking after the deadline instead of
            // spinning just before it.
            if (left.count() <= 0) {
                (void)kill(child, SIGKILL);
                // The kill is sent once, and from then on poll waits without limit for the pipes
                // to end. This is drain's own copy; the caller's deadline stays set.
                deadline.reset();
            } else {
                wait_ms = static_cast<int>(left.count()) + 1;
            }
        }
        const int n = poll(fds, 2, wait_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        // The wait ran out, so the top of the loop looks at the deadline again.
        if (n == 0) continue;
        for (int i = 0; i < 2; ++i) {
            // At the end of a pipe poll reports a hang-up though only POLLIN was asked for, so any
            // event leads to a read. Bytes still in the pipe are read first, and then read returns
            // 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, static_cast<size_t>(n));
                continue;
            }
            close(fds[i].fd);
            // poll skips negative descriptors, so a closed pipe no longer wakes it.
            fds[i].fd = -1;
            --open_pipes;
        }
    }
}

}  // namespace

// Forks, points the child's descriptors 1 and 2 as asked and starts the program; the parent
// collects both pipes with drain and then reaps the child. Status 125 means the child could not be
// set up, 127 that the program could not be started.
Outcome run(const Invocation &how) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {-1, "", "pipe"};
    pid_t child = fork();
    if (child == 0) {
        if (how.out == Stdout::kPipe) {
            dup2(out[1], 1);
        } else if (how.out == Stdout::kFull) {
            // Writes to /dev/full fail with ENOSPC.
            int full = open("/dev/full", O_WRONLY);
            dup2(full, 1);
        } else {
            close(1);
        }
        dup2(err[1], 2);
        close(out[0]), close(err[0]), close(out[1]), close(err[1]);
        // Uses _exit so that the forked copy neither flushes the test program's buffers nor runs
        // its exit handlers.
        if (how.unprivileged && !testing_support::drop_privileges()) _exit(125);
        if (how.in_child) how.in_child();
        if (how.free_descriptors >= 0) {
            // The limit lowered, and every number below it but the last
            // free_descriptors taken (open takes the lowest free one).
            constexpr int kLimit = 64;
            struct rlimit limit {};
            // The limits are read first so that only the soft one changes.
            if (getrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
            limit.rlim_cur = kLimit;
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
            for (;;) {
                const int fd = open("/dev/null", O_RDONLY);
                if (fd < 0) _exit(125);
                // With 3 to be left free the loop stops once it holds number 60, leaving 61, 62
                // and 63. The descriptors stay open across execv, as they are opened without
                // O_CLOEXEC.
                if (fd >= kLimit - how.free_descriptors - 1) break;
            }
        }
        // Through run-target, which starts it under the emulator of a
        // cross build; a native build's program started directly where
        // descriptors are counted, so that only the program uses them.
        std::string launcher = build_path("run-target");
        std::vector<std::string> words = {"run-target", build_path(how.binary)};
#ifdef SWMGMT_HARNESS_NATIVE
        if (how.free_descriptors >= 0) {
            launcher = words[1];
            // The program's own path becomes argv[0].
            words.erase(words.begin());
        }
#endif
        if (!how.switch_file.empty()) {
            words.push_back("--switch");
            words.push_back(how.switch_file);
        }
        words.insert(words.end(), how.args.begin(), how.args.end());
        std::vector<char *> argv;
        // The pointers go into the strings of words, which must not change from here on.
        for (auto &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(launcher.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held a write end, the pipe would never end and drain would wait forever.
    close(out[1]);
    close(err[1]);
    Outcome r{-1, "", ""};
    std::optional<Clock::time_point> deadline;
    if (how.kill_after_seconds > 0)
        deadline = Clock::now() + std::chrono::seconds(how.kill_after_seconds);
    drain(out[0], err[0], r.out, r.err, child, deadline);
    int status = 0;
    if (deadline) {
        // Its pipes may close before it ends: the bound holds for the wait.
        while (waitpid(child, &status, WNOHANG) == 0) {
            // Repeated every 10 ms once the deadline has passed, until the child is reaped.
            if (Clock::now() >= *deadline) (void)kill(child, SIGKILL);
            usleep(10000);
        }
    } else {
        waitpid(child, &status, 0);
    }
    // A child ended by a signal, such as the deadline's SIGKILL, gives -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

Outcome swmgmt(const std::vector<std::string> &args,
               const std::string &switch_file) {
    return run({args, switch_file});
}

json document(const Outcome &r) {
    size_t at = 0;
    EXPECT_TRUE(testing_support::strict_utf8(r.out, &at))
        << "invalid UTF-8 at byte " << at << " of\n"
        << r.out;
    std::string why;
    EXPECT_TRUE(testing_support::json_well_formed(r.out, &why)) << why << "\n"
                                                                << r.out;
    // Parsing without exceptions gives a discarded value on bad input, so a broken document is a
    // failed check and not a thrown error.
    json j = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.out;
    return j;
}

size_t lines_of(const std::string &s) {
    size_t n = 0;
    // Counts line ends, so a last line without one is not counted: "a\nb" gives 1.
    for (char c : s) n += c == '\n';
    return n;
}

std::vector<std::string> lines(const std::string &s) {
    std::vector<std::string> out;
    size_t at = 0;
    // Text after the last line end is dropped, which keeps the result's size equal to lines_of:
    // "a\nb" gives just "a".
    for (size_t nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(s.substr(at, nl - at));
    return out;
}

std::string make_switch(const std::string &name,
                        const std::vector<Archive> &archives) {
    const std::string base = "/tmp/cases/" + name;
    // Archives left by an earlier switch of the same name would otherwise be listed too.
    fs::remove_all(base);
    fs::create_directories(base + "/cores");
    for (const auto &a : archives) {
        std::string path = base + "/cores/" + a.name;
        testing_support::write_file(path.c_str(), a.contents);
        const auto t = static_cast<time_t>(a.time);
        struct timespec times[2] = {{t, 0}, {t, 0}};
        // Set after the write, which would renew the time.
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
    std::string conf = base + "/switch.conf";
    testing_support::write_file(conf.c_str(),
                                "directory 6 " + base + "/cores\n");
    return conf;
}

json same_files() {
    // The relative path works because main() has changed to the source directory. A file that
    // cannot be read fails as a discarded document.
    std::ifstream in("tests/agentx/same_files.json");
    json table = json::parse(in, nullptr, false);
    EXPECT_FALSE(table.is_discarded()) << "tests/agentx/same_files.json";
    return table;
}

size_t columns(const std::string &s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        // Continuation bytes (10xxxxxx) add nothing; a character is counted at its first byte. The
        // three letters below are nine bytes and give 6.
        if ((c & 0xC0) == 0x80) continue;
        n += c == 0xE6 || c == 0xE8 ? 2 : 1;  // 日 本 語
    }
    return n;
}

}  // namespace swmgmt_harness

int main(int argc, char **argv) {
    // Comes first, as the staging script, the tables and the manual are named relative to the
    // source directory.
    if (chdir(SYSMGRCMI_SOURCE_DIR) != 0) return perror("source dir"), 1;
    std::string why;
    // The sandbox is entered before staging, so that the sample switch is laid out in the private
    // mount namespace. If that fails, no test runs.
    if (!testing_support::enter_sandbox(
            &why, {SYSMGRCMI_SOURCE_DIR, SYSMGRCMI_BINARY_DIR})) {
        fprintf(stderr, "no private mount namespace (%s): tests not run\n",
                why.c_str());
        return 1;
    }
    // The quotes keep a build path with blanks as one word for the shell.
    std::string stage = std::string("bash scripts/stage-sample-switch.sh '") +
                        SYSMGRCMI_BINARY_DIR + "'";
    // Set before system(), so that the script inherits it.
    if (setenv("SYSMGRCMI_IN_SANDBOX", "1", 1) != 0 ||
        system(stage.c_str()) != 0) {
        fprintf(stderr, "cannot stage the sample switch\n");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
