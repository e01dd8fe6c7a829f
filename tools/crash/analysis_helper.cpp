/*
 * Runs a core's analysis in a child process and turns its exit status and one JSON line into a
 * HelperAnswer. In the parent, start() forks and execs under the limits, read_some() gathers the
 * pipe's bytes, and finish() reaps the child and judges status and text together;
 * analyse_in_helper() is that sequence for a single run. In the child, analysis_helper_main()
 * parses the words option_words() made, analyses descriptor 0 and writes the line. The two sides
 * meet in the option keys, the JSON keys and exit status 0, so a change to one side needs the
 * other.
 */
#include "analysis_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "toolbox/number.h"

namespace crash {
namespace {

using Clock = std::chrono::steady_clock;

// An answer is a few hundred bytes; more is a helper gone wrong.
constexpr size_t kMaxAnswerBytes = 64 * 1024;

std::string base_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longest text is "0x", 16 digits and the ending null, 19 bytes of the 24.
std::string hex(uint64_t v) {
    char text[24];
    snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// The words after "__analyse" that carry the options.
std::vector<std::string> option_words(const AnalysisOptions &o) {
    // Every key here must be one parse_words() knows, since a single unknown word makes the helper
    // refuse them all. The words go to execv without a shell, so a path with spaces needs no
    // quoting.
    return {"max=" + std::to_string(o.max_core_bytes),
            "frames=" + std::to_string(o.max_frames),
            "threads=" + std::to_string(o.max_threads),
            "ms=" + std::to_string(o.time_limit_ms),
            "debuginfod=" + std::string(o.debuginfod ? "1" : "0"),
            "symbols=" + o.symbols_dir,
            "executable=" + o.executable,
            "sysroot=" + o.sysroot};
}

bool parse_words(int argc, char **argv, AnalysisOptions &o) {
    // Words 0 and 1 are the program's name and "__analyse".
    for (int i = 2; i < argc; ++i) {
        const std::string w = argv[i];
        // Split at the first '=', so a path may hold more of them: "symbols=/a=b" gives the value
        // "/a=b". An empty value is accepted for the three paths and refused for the numbers and
        // debuginfod only as far as their checks refuse it.
        const size_t eq = w.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
        uint64_t n = 0;
        uint32_t u = 0;
        if (key == "max" && sysmgrcmi::parse_u64(value, n))
            o.max_core_bytes = n;
        else if (key == "frames" && sysmgrcmi::parse_u32(value, u))
            o.max_frames = u;
        else if (key == "threads" && sysmgrcmi::parse_u32(value, u))
            o.max_threads = u;
        else if (key == "ms" && sysmgrcmi::parse_u32(value, u))
            o.time_limit_ms = u;
        else if (key == "debuginfod" && (value == "0" || value == "1"))
            o.debuginfod = value == "1";
        else if (key == "symbols")
            o.symbols_dir = value;
        else if (key == "executable")
            o.executable = value;
        else if (key == "sysroot")
            o.sysroot = value;
        else
            return false;
    }
    return true;
}

// Why a child ended without an answer.
std::string ending_text(int status, unsigned seconds, bool killed) {
    // Asked before the signal, because a child stopped at its deadline also ended on SIGKILL and
    // would otherwise be put down to memory or a fault.
    if (killed)
        return "the analysis took longer than " + std::to_string(seconds) +
               " s and was stopped";
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        return "the analysis helper ended on " + signal_name(sig) +
               (sig == SIGKILL || sig == SIGSEGV || sig == SIGABRT
                    ? " (out of memory or a fault in the reader)"
                    : "");
    }
    if (WIFEXITED(status))
        return "the analysis helper exited with status " +
               std::to_string(WEXITSTATUS(status)) + " without an answer";
    return "the analysis helper ended without an answer";
}

}  // namespace

// With the default options this gives 256 MiB + 512 MiB = 768 MiB and 60000 / 1000 + 5 = 65 s. The
// division drops the rest: 1500 ms gives 6 s.
HelperLimits helper_limits(const AnalysisOptions &o) {
    HelperLimits l;
#if defined(__SANITIZE_ADDRESS__)
    l.memory_bytes = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    l.memory_bytes = 0;
#else
    l.memory_bytes = o.max_core_bytes + kHelperOverheadBytes;
#endif
#else
    l.memory_bytes = o.max_core_bytes + kHelperOverheadBytes;
#endif
    // The reader's own limit first; the kill a little after it.
    l.seconds = o.time_limit_ms / 1000 + 5;
    return l;
}

// Gives "parse (parse.c:42)" for a function with line information, "parse" without it, and
// "libx.so+0x1a2b" when no symbol covers the frame. The result is empty when there is no signature
// frame.
std::string top_frame_text(const CoreAnalysis &r) {
    if (r.threads.empty() || r.signature_frames.empty()) return "";
    const Frame &f = r.threads[0].frames[r.signature_frames[0]];
    if (!f.function.empty())
        return f.file.empty() ? f.function
                              : f.function + " (" + base_of(f.file) + ":" +
                                    std::to_string(f.line) + ")";
    // An unplaced frame keeps module at its default 0, which would name the first module wrongly.
    if (!f.placed) return "?";
    return base_of(r.modules[f.module].name) + "+" + hex(f.module_offset);
}

// The deadline counts from here, in the parent just after fork, so the child's exec and loading
// are part of its time.
HelperRun::HelperRun(pid_t pid, int pipe, unsigned seconds)
    : pid_(pid),
      pipe_(pipe),
      seconds_(seconds),
      deadline_(Clock::now() + std::chrono::seconds(seconds)) {}

HelperRun::HelperRun(HelperRun &&other) noexcept
    : pid_(other.pid_),
      pipe_(other.pipe_),
      seconds_(other.seconds_),
      deadline_(other.deadline_),
      text_(std::move(other.text_)),
      ended_(other.ended_) {
    // The run moved from must let go of the child, or its destructor would kill and reap the one
    // the new run holds.
    other.pid_ = -1;
    other.pipe_ = -1;
}

HelperRun::~HelperRun() {
    if (pid_ > 0) {
        (void)kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::optional<HelperRun> HelperRun::start(
    const std::string &program, const std::string &program_name, int archive_fd,
    const AnalysisOptions &o, const HelperLimits &limits, std::string &error) {
    // Everything the child needs is made before fork: after it, only calls
    // that are safe in a child of a process with threads.
    std::vector<std::string> words = option_words(o);
    words.insert(words.begin(), {program_name, "__analyse"});
    std::vector<char *> argv;
    // argv points into the strings of words, so words must not change between here and execv.
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int ends[2];
    // Without close-on-exec, a program another thread starts meanwhile could inherit the writing
    // end, and end of file would not come while it ran. For the same reason the parent closes its
    // own writing end after fork.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error =
            std::string("no pipe for the analysis helper: ") + strerror(errno);
        return std::nullopt;
    }
    const int reading = ends[0], writing = ends[1];
    const rlimit memory{limits.memory_bytes, limits.memory_bytes};
    // A second more than the wall-clock limit: the parent's kill normally comes first, and this
    // still ends a spinning child whose parent is gone.
    const rlim_t cpu = limits.seconds + 1;
    const rlimit cpu_limit{cpu, cpu};
    const pid_t pid = fork();
    if (pid < 0) {
        error =
            std::string("cannot start the analysis helper: ") + strerror(errno);
        (void)close(reading);
        (void)close(writing);
        return std::nullopt;
    }
    if (pid == 0) {
        // The archive becomes standard input and the pipe standard output;
        // dup2 clears close-on-exec on both, every other descriptor of the
        // caller's keeps it or is closed here.
        // Both are first moved above 2, so that neither can be a number
        // the other is duplicated onto (a caller whose standard input was
        // closed has its pipe there).
        const int archive = fcntl(archive_fd, F_DUPFD_CLOEXEC, 3);
        const int answer = fcntl(writing, F_DUPFD_CLOEXEC, 3);
        // _exit, not exit, so that the child runs none of the caller's exit handlers and does not
        // flush its copied stdio buffers. Status 126 means the descriptors could not be set up and
        // 127 that execv failed; finish() reports either as an exit without an answer.
        if (archive < 0 || answer < 0 || dup2(archive, 0) < 0 ||
            dup2(answer, 1) < 0)
            _exit(126);
        closefrom(3);
        // Limits survive execv, so they are set here and bind the new program from its start.
        if (limits.memory_bytes != 0) (void)setrlimit(RLIMIT_AS, &memory);
        (void)setrlimit(RLIMIT_CPU, &cpu_limit);
        // No core of the helper's own.
        const rlimit no_core{0, 0};
        (void)setrlimit(RLIMIT_CORE, &no_core);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    (void)close(writing);
    // Read without blocking, so that a caller polls many at once.
    (void)fcntl(reading, F_SETFL, O_NONBLOCK);
    return HelperRun(pid, reading, limits.seconds);
}

// Drains the pipe until it would block (false: poll again) or is over (true). True does not mean
// success: a read error ends it too, and finish() decides from the status and the text.
bool HelperRun::read_some() {
    if (ended_) return true;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(pipe_, buf, sizeof buf);
        if (n > 0) {
            text_.append(buf, static_cast<size_t>(n));
            // Checked after each read of at most 4096 bytes, so text_ never grows past 65536 +
            // 4096 = 69632 bytes.
            if (text_.size() > kMaxAnswerBytes) {
                // No answer is this long: the child is stopped.
                (void)kill(pid_, SIGKILL);
                text_.clear();
                return ended_ = true;
            }
            continue;
        }
        if (n == 0) return ended_ = true;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        return ended_ = true;
    }
}

HelperAnswer HelperRun::finish() {
    HelperAnswer a;
    bool killed = false;
    int status = 0;
    if (pid_ > 0) {
        // A child that closed its pipe is ending: wait for it, bounded.
        for (;;) {
            // After end of file this blocks until the child is gone. Otherwise it asks once: 0
            // means the child still runs, so it is killed, and ended_ makes the next pass a
            // blocking wait.
            const pid_t w = waitpid(pid_, &status, ended_ ? 0 : WNOHANG);
            if (w == pid_) break;
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) break;
            (void)kill(pid_, SIGKILL);
            // Only a kill at or after the deadline counts as running out of time; an earlier one
            // is reported as an ending on SIGKILL.
            killed = Clock::now() >= deadline_;
            ended_ = true;
        }
        // The pid is reaped and the system may give it to another process, so the destructor must
        // not signal it.
        pid_ = -1;
    }
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // With exceptions off, text that does not parse gives a discarded value, which is no object
    // and so takes the error path below.
    const nlohmann::json j =
        clean ? nlohmann::json::parse(text_, nullptr, false) : nlohmann::json();
    if (!clean || !j.is_object()) {
        a.error = clean ? "the analysis helper's answer could not be read"
                        : ending_text(status, seconds_, killed);
        return a;
    }
    // A missing key or one of another type reads as empty, where get() on the wrong type would
    // throw.
    auto text = [&](const char *key) {
        const auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>()
                                                : std::string();
    };
    a.error = text("error");
    const auto lasting = j.find("lasting");
    a.lasting =
        lasting != j.end() && lasting->is_boolean() && lasting->get<bool>();
    a.signature = text("signature");
    a.symbolic_key = text("symbolic_key");
    a.top_frame = text("top_frame");
    const auto partial = j.find("partial");
    a.partial =
        partial != j.end() && partial->is_boolean() && partial->get<bool>();
    // An answer with neither error nor signature, such as "{}" or a faulting thread without
    // frames, must not look complete.
    if (a.error.empty() && a.signature.empty() && !a.partial) a.partial = true;
    return a;
}

HelperAnswer analyse_in_helper(const std::string &program,
                               const std::string &program_name, int archive_fd,
                               const AnalysisOptions &o,
                               const HelperLimits &limits) {
    std::string error;
    std::optional<HelperRun> run =
        HelperRun::start(program, program_name, archive_fd, o, limits, error);
    if (!run) {
        HelperAnswer a;
        a.error = error;
        return a;
    }
    // A poll cut short by a signal does no harm: the loop reads again and works out the time left
    // anew.
    while (!run->read_some()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            run->deadline() - Clock::now());
        if (left.count() <= 0) break;
        // The time left is cut to whole milliseconds, 12.7 to 12, so one more is added. A poll in
        // which nothing arrives then ends past the deadline, and finish() names the time limit as
        // the cause.
        pollfd p{run->fd(), POLLIN, 0};
        (void)poll(&p, 1, static_cast<int>(left.count()) + 1);
    }
    return run->finish();
}

int analysis_helper_main(int argc, char **argv) {
    AnalysisOptions o;
    if (argc < 2 || strcmp(argv[1], "__analyse") != 0 ||
        !parse_words(argc, argv, o)) {
        fputs("analysis helper: bad arguments\n", stderr);
        return 2;
    }
    const CoreAnalysis r = analyse_core_archive(0, o);
    nlohmann::json j;
    if (!r.error.empty()) {
        // A failed analysis is still an answer: it is written as JSON and the helper exits with 0.
        j["error"] = r.error;
        // The archive's bytes answer so again, but for want of memory.
        const bool memory = r.error.rfind("out of memory", 0) == 0 ||
                            r.error.find("memory file") != std::string::npos;
        // Want of memory is known only by these words in the reader's error, so rewording them
        // there changes what is called lasting.
        j["lasting"] = !memory;
    } else {
        j["signature"] = r.signature;
        j["symbolic_key"] = r.symbolic_key;
        j["top_frame"] = top_frame_text(r);
        j["partial"] = r.partial;
    }
    // Names from a core need not be valid UTF-8, on which a strict dump would throw; bad bytes are
    // replaced and the rest escaped to ASCII.
    const std::string line =
        j.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
    size_t done = 0;
    // A write may take only part of the line, so the rest is offered again.
    while (done < line.size()) {
        const ssize_t n = write(1, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 1;
        done += static_cast<size_t>(n);
    }
    // Reached only when the whole line is written. finish() reads the text only at status 0, so a
    // line cut short is not taken for an answer.
    return 0;
}

}  // namespace crash
