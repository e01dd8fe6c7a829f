/*
 * Keeps crash-signature answers for a list of archive paths, obtained through one helper run at a
 * time. want() sets the list and queues the paths that lack a current answer; turn(), driven by a
 * repeating alarm, collects the running helper's answer and then feeds it from the queue. answer()
 * and pending() only look at what is stored, so they wait for no analysis. Nothing here is locked,
 * so want() and the alarm must run on one thread.
 */
#include "tables/signature_source.h"

#include <sys/stat.h>

#include "plumbing/net_snmp.h"

namespace agentx {
namespace {

// How often the helper's pipe is looked at, and how many archives a turn
// may answer at once from the cache (each a stat and a lookup).
constexpr long kTurnMs = 50;
constexpr int kAnswersPerTurn = 64;

bool identity(const std::string &path, struct stat &st) {
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

}  // namespace

SignatureSource::SignatureSource(const SignatureServing &s)
    : enabled_(!s.analyser.empty()) {
    if (!enabled_) return;
    front_end::SignatureOptions o = s.options;
    o.program = s.analyser;
    o.program_name = "swmgmt";
    sigs_ = std::make_unique<front_end::ArchiveSignatures>(o);
}

SignatureSource::~SignatureSource() {
    // The alarm holds a bare pointer to this object, so it is removed before the helper is
    // finished and the members go.
    stop();
    if (sigs_) (void)sigs_->finish();
}

void SignatureSource::want(const std::vector<std::string> &paths) {
    if (!enabled_) return;
    // turn() passes a copy of wanted_, since this clear would empty an argument that referred to
    // wanted_ itself.
    wanted_.clear();
    std::set<std::string> present;
    for (const std::string &p : paths) {
        if (p.empty() || !present.insert(p).second) continue;
        wanted_.push_back(p);
    }
    for (auto it = known_.begin(); it != known_.end();)
        it = present.count(it->first) ? std::next(it) : known_.erase(it);
    std::deque<std::string> kept;
    for (std::string &p : queue_)
        if (present.count(p))
            kept.push_back(std::move(p));
        else
            queued_.erase(p);
    queue_ = std::move(kept);
    overflow_ = false;
    // A known answer stands only while device, inode, size and modification time still match;
    // otherwise it is dropped and the path waits again. With 4096 paths queued the loop ends, and
    // overflow_ makes turn() call back for the rest once the queue is empty.
    for (const std::string &p : wanted_) {
        if (queue_.size() >= kQueued) {
            overflow_ = true;
            break;
        }
        struct stat st {};
        auto k = known_.find(p);
        if (k != known_.end() && identity(p, st) &&
            st.st_dev == k->second.dev && st.st_ino == k->second.ino &&
            st.st_size == k->second.size && st.st_mtime == k->second.mtime)
            continue;
        if (k != known_.end()) known_.erase(k);
        if (p == running_ || !queued_.insert(p).second) continue;
        queue_.push_back(p);
    }
}

const front_end::SignatureAnswer *SignatureSource::answer(
    const std::string &path) const {
    auto it = known_.find(path);
    return it == known_.end() ? nullptr : &it->second.answer;
}

uint32_t SignatureSource::pending() const {
    uint32_t n = 0;
    for (const std::string &p : wanted_)
        if (!known_.count(p)) ++n;
    return n;
}

void SignatureSource::start() {
    // An id of 0 means no alarm is registered, so a repeated start() does not add a second one.
    if (!enabled_ || alarm_ != 0) return;
    struct timeval tv {
        0, kTurnMs * 1000
    };
    alarm_ = snmp_alarm_register_hr(
        tv, SA_REPEAT,
        [](unsigned, void *self) {
            static_cast<SignatureSource *>(self)->turn();
        },
        this);
    turn();
}

void SignatureSource::stop() {
    if (alarm_ != 0) snmp_alarm_unregister(alarm_);
    alarm_ = 0;
}

void SignatureSource::turn() {
    if (!enabled_) return;
    auto take = [this](const std::string &path, front_end::SignatureAnswer a) {
        struct stat st {};
        if (identity(path, st))
            known_[path] = {st.st_dev, st.st_ino,
                            static_cast<int64_t>(st.st_size),
                            static_cast<int64_t>(st.st_mtime), std::move(a)};
        ++generation_;
    };
    if (sigs_->busy()) {
        std::optional<front_end::SignatureAnswer> a = sigs_->collect();
        if (!a) return;
        take(running_, std::move(*a));
        running_.clear();
    }
    // Archives a full queue left out get their turn once it has room.
    if (queue_.empty() && overflow_) want(std::vector<std::string>(wanted_));
    for (int n = 0; n < kAnswersPerTurn && !queue_.empty(); ++n) {
        std::string path = std::move(queue_.front());
        queue_.pop_front();
        queued_.erase(path);
        std::optional<front_end::SignatureAnswer> a = sigs_->start(path);
        // No immediate answer means the helper is working on this path; running_ keeps want() from
        // queuing it again until a later turn collects the answer.
        if (!a) {
            running_ = std::move(path);
            return;
        }
        take(path, std::move(*a));
    }
}

}  // namespace agentx
