/*
 * Gives core archives their crash signatures. An archive is opened, checked to be a regular file,
 * keyed by its fstat and looked up in the cache; on a miss a helper analyses the open descriptor.
 * of() does this for a whole list and blocks until each row has its answer, while start() and
 * collect() do it for one archive inside a caller's poll loop. Both share State's options, limits
 * and cache, but State's run belongs to the second way alone. The cache is loaded on construction
 * and written by finish(), and by collect() now and then.
 */
#include "common/archive_signatures.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <list>
#include <optional>

#include "analysis_helper.h"
#include "signature_cache.h"
#include "toolbox/ownership.h"

namespace front_end {
namespace {

using Clock = std::chrono::steady_clock;

// Helpers at once: each may hold a core's cap and more, so few.
constexpr size_t kHelpersAtOnce = 2;
// A core held in memory while it is read, as core backtrace's default.
constexpr uint64_t kMaxCoreBytes = uint64_t{256} << 20;
// Holds while SignatureOptions gives no seconds; otherwise the constructor sets 800 ms for each of
// them.
constexpr unsigned kTimeLimitMs = 20000;

// failed stays false, since only answers that did not fail are put into the cache. An error found
// there is a lasting one and comes back as the reason.
SignatureAnswer from_cached(const crash::CachedAnswer &c) {
    SignatureAnswer a;
    a.signature = c.signature;
    a.symbolic_key = c.symbolic_key;
    a.top_frame = c.top_frame;
    a.reason = c.error;
    a.partial = c.partial;
    return a;
}

}  // namespace

struct ArchiveSignatures::State {
    crash::AnalysisOptions options;
    crash::HelperLimits limits;
    crash::SignatureCache cache;
    // start()'s helper, and the archive's key it answers for.
    std::optional<crash::HelperRun> run;
    // start() sets this before its cache lookup, and collect() reads it only while run holds a
    // helper, so a key left by a cache hit is not used.
    crash::ArchiveKey run_key;
    std::string program, program_name;
    Clock::time_point saved = Clock::now();
    State(const crash::AnalysisOptions &o, std::string path,
          std::string context)
        : options(o),
          limits(crash::helper_limits(o)),
          cache(std::move(path), std::move(context)) {}
};

// The options are filled before State is made, because the default limits and the cache's context
// are both derived from them. The context takes the core cap, the symbol store and debuginfod but
// not the time limit, so it stays the same whatever seconds is.
ArchiveSignatures::ArchiveSignatures(const SignatureOptions &o) {
    crash::AnalysisOptions a;
    a.max_core_bytes = kMaxCoreBytes;
    a.time_limit_ms = kTimeLimitMs;
    // The store by its absolute path, so that the cache's context names
    // it wherever the command is run from.
    if (!o.symbols.empty()) {
        // realpath returns memory to be freed, or null where the path does not resolve; then the
        // text stands as given, and freeing null does nothing.
        char *real = realpath(o.symbols.c_str(), nullptr);
        a.symbols_dir = real != nullptr ? real : o.symbols;
        free(real);
    }
    a.debuginfod = o.debuginfod;
    const std::string path =
        o.no_cache ? ""
                   : (o.cache.empty() ? crash::default_cache_path() : o.cache);
    s_ = std::make_unique<State>(
        a, path,
        crash::cache_context(a.max_core_bytes, a.symbols_dir, a.debuginfod));
    // With 10 seconds the helper is bounded at 10 s and its reader at 8000 ms, which leaves a
    // fifth of the time to hand over what was found.
    if (o.seconds != 0) {
        s_->limits.seconds = o.seconds;
        // The reader stops itself first, with what it has.
        s_->options.time_limit_ms = o.seconds * 800;
    }
    // Where the build can bound the address space at all.
    if (o.memory_bytes != 0 && s_->limits.memory_bytes != 0)
        s_->limits.memory_bytes = o.memory_bytes;
    s_->program = o.program;
    s_->program_name = o.program_name;
    s_->cache.load();
}

// Defaulted here because unique_ptr can delete State only where the type is complete.
ArchiveSignatures::~ArchiveSignatures() = default;

bool ArchiveSignatures::available() {
    return true;
}

std::vector<SignatureAnswer> ArchiveSignatures::of(
    const std::vector<std::string> &paths) {
    // Sized once, so each helper's answer goes to its own row by index, in whatever order the
    // helpers end.
    std::vector<SignatureAnswer> out(paths.size());
    struct Job {
        size_t index;
        crash::ArchiveKey key;
        crash::HelperRun run;
    };
    std::list<Job> running;
    auto finish = [&](Job &j) {
        const crash::HelperAnswer h = j.run.finish();
        SignatureAnswer &a = out[j.index];
        a.signature = h.signature;
        a.symbolic_key = h.symbolic_key;
        a.top_frame = h.top_frame;
        a.partial = h.partial;
        a.reason = h.error;
        // An error that is not lasting is a fault of the analysis: it stays out of the cache, so a
        // later run tries the archive again. No error, or a lasting one, is the archive's own
        // answer and is kept.
        a.failed = !h.error.empty() && !h.lasting;
        if (!a.failed)
            s_->cache.put(j.key, {h.error, h.signature, h.symbolic_key,
                                  h.top_frame, h.partial});
    };
    // Waits until one of the running helpers has answered or passed its
    // deadline, and takes its answer.
    auto pump = [&] {
        std::vector<pollfd> fds;
        // front() needs at least one running helper; both callers of pump() check that first.
        Clock::time_point soonest = running.front().run.deadline();
        for (const Job &j : running) {
            fds.push_back({j.run.fd(), POLLIN, 0});
            soonest = std::min(soonest, j.run.deadline());
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            soonest - Clock::now());
        (void)poll(fds.data(), fds.size(),
                   static_cast<int>(std::max<int64_t>(0, wait.count()) + 1));
        for (auto it = running.begin(); it != running.end();) {
            if (it->run.read_some() || Clock::now() >= it->run.deadline()) {
                finish(*it);
                it = running.erase(it);
            } else {
                ++it;
            }
        }
    };
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].empty()) {
            out[i].reason = "no single archive is the row's";
            continue;
        }
        // O_NONBLOCK: a FIFO named like an archive is never waited on.
        // The descriptor's file is the one keyed and the one analysed: a
        // file swapped after the open is neither.
        const sysmgrcmi::ScopedFd fd(open(
            paths[i].c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        struct stat st {};
        if (!fd.valid() || fstat(fd.get(), &st) != 0) {
            out[i].reason = std::string("cannot be opened: ") + strerror(errno);
            out[i].failed = true;
            continue;
        }
        // failed stays false here: this is an answer about the path, while a failed open or fstat
        // above is a fault.
        if (!S_ISREG(st.st_mode)) {
            out[i].reason = "not a regular file";
            continue;
        }
        const crash::ArchiveKey key = crash::ArchiveKey::of(st);
        if (const crash::CachedAnswer *c = s_->cache.find(key)) {
            out[i] = from_cached(*c);
            continue;
        }
        while (running.size() >= kHelpersAtOnce) pump();
        std::string error;
        std::optional<crash::HelperRun> run =
            crash::HelperRun::start(s_->program, s_->program_name, fd.get(),
                                    s_->options, s_->limits, error);
        if (!run) {
            out[i].reason = error;
            out[i].failed = true;
            continue;
        }
        // fd closes at the end of this pass, so the helper must hold its own copy by the time
        // start() returns.
        running.push_back({i, key, std::move(*run)});
    }
    while (!running.empty()) pump();
    return out;
}

std::string ArchiveSignatures::finish() {
    return s_->cache.save();
}

namespace {

// The answer of a helper's, and whether the cache keeps it.
SignatureAnswer answer_of(const crash::HelperAnswer &h) {
    SignatureAnswer a;
    a.signature = h.signature;
    a.symbolic_key = h.symbolic_key;
    a.top_frame = h.top_frame;
    a.partial = h.partial;
    a.reason = h.error;
    // The same rule as in of(), since collect() also caches by it; change the two together.
    a.failed = !h.error.empty() && !h.lasting;
    return a;
}

}  // namespace

std::optional<SignatureAnswer> ArchiveSignatures::start(
    const std::string &path) {
    SignatureAnswer a;
    // State has room for one run, so a second start() is refused and the first goes on undisturbed
    // until collect() takes it.
    if (s_->run) {
        a.reason = "another analysis is running";
        a.failed = true;
        return a;
    }
    const sysmgrcmi::ScopedFd fd(
        open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0) {
        a.reason = std::string("cannot be opened: ") + strerror(errno);
        a.failed = true;
        return a;
    }
    if (!S_ISREG(st.st_mode)) {
        a.reason = "not a regular file";
        return a;
    }
    s_->run_key = crash::ArchiveKey::of(st);
    // A hit leaves run empty, so busy() stays false and there is nothing to collect.
    if (const crash::CachedAnswer *c = s_->cache.find(s_->run_key))
        return from_cached(*c);
    std::string error;
    std::optional<crash::HelperRun> run =
        crash::HelperRun::start(s_->program, s_->program_name, fd.get(),
                                s_->options, s_->limits, error);
    if (!run) {
        a.reason = error;
        a.failed = true;
        return a;
    }
    s_->run.emplace(std::move(*run));
    return std::nullopt;
}

bool ArchiveSignatures::busy() const {
    return s_->run.has_value();
}

int ArchiveSignatures::helper_fd() const {
    return s_->run ? s_->run->fd() : -1;
}

long long ArchiveSignatures::helper_wait_ms() const {
    // As a poll timeout -1 means no limit, and poll passes over helper_fd()'s -1, so an idle
    // caller can hand both straight on.
    if (!s_->run) return -1;
    return std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(
               s_->run->deadline() - Clock::now())
               .count());
}

std::optional<SignatureAnswer> ArchiveSignatures::collect() {
    if (!s_->run) return std::nullopt;
    // Reading comes before the look at the clock, so what already lies in the pipe is taken even
    // when the deadline has passed.
    if (!s_->run->read_some() && Clock::now() < s_->run->deadline())
        return std::nullopt;
    const crash::HelperAnswer h = s_->run->finish();
    // Emptied before the answer is returned, so the caller can start() the next archive at once.
    s_->run.reset();
    SignatureAnswer a = answer_of(h);
    if (!a.failed)
        s_->cache.put(s_->run_key, {h.error, h.signature, h.symbolic_key,
                                    h.top_frame, h.partial});
    // Written back now and then, not once per archive: a burst's cost
    // stays linear.
    if (Clock::now() - s_->saved > std::chrono::seconds(5)) {
        (void)s_->cache.save();
        // Set even when the save failed, so a cache that cannot be written is not tried again for
        // another five seconds.
        s_->saved = Clock::now();
    }
    return a;
}

int run_analysis_helper(int argc, char **argv) {
    return crash::analysis_helper_main(argc, argv);
}

}  // namespace front_end
