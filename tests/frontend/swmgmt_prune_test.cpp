// swmgmt cores prune: its choice against a model of the rules written here
// on thousands of archives, what it never removes (links, folders, an
// archive still being written, the newest of a process), a dry run that
// changes nothing, its exit statuses and its log.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "swmgmt_harness.h"

namespace {

using namespace swmgmt_harness;

std::string cores_of(const std::string &sw) {
    return sw.substr(0, sw.rfind('/')) + "/cores";
}

// An archive of size bytes (sparse: tmpfs stores none of them) taken at
// time.
void lay(const std::string &path, uint64_t size, int64_t time) {
    testing_support::write_file(path.c_str(), "");
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
    struct timespec times[2] = {{static_cast<time_t>(time), 0},
                                {static_cast<time_t>(time), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Until every status change made so far is over 2 s old: the prune holds
// an archive changed within the last 2 s.
void let_settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

// An archive still being written: a byte appended every 20 ms, its old
// time put back after each (its status changes all the same).  Once made,
// it has been appended to, so that the archive changed within the last
// 2 s whenever the thread is scheduled.
class Appender {
public:
    Appender(const std::string &path, int64_t time)
        : path_(path), time_(time), thread_([this] { run(); }) {
        while (appended_ == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Appender() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        while (!stop_) {
            FILE *f = fopen(path_.c_str(), "ae");
            if (f != nullptr) {
                (void)fputc('x', f);
                (void)fclose(f);
            }
            struct timespec times[2] = {{static_cast<time_t>(time_), 0},
                                        {static_cast<time_t>(time_), 0}};
            (void)utimensat(AT_FDCWD, path_.c_str(), times, 0);
            ++appended_;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string path_;
    int64_t time_;
    std::atomic<bool> stop_{false};
    std::atomic<int> appended_{0};
    std::thread thread_;
};

std::set<std::string> names_in(const std::string &dir) {
    std::set<std::string> out;
    for (const auto &e : fs::directory_iterator(dir))
        out.insert(e.path().filename().string());
    return out;
}

// ---- The model ------------------------------------------------------------

// What the directory holds, as the test laid it out.
struct Laid {
    std::string name;
    std::string process;  // module and name, "1/p7"
    int64_t time;
    uint64_t size;
    bool complete;  // final name, time in the past
};

struct Limits {
    std::optional<int64_t> older_than;
    std::optional<uint32_t> keep_last;
    std::optional<uint64_t> max_bytes;
};

struct Expected {
    std::map<std::string, std::string> removed;  // name: reason
    std::set<std::string> held_newest, held_writing;
    uint64_t after = 0;
    bool reached = true;
};

// The rules as the manual states them, applied to the archives by name.
Expected model(const std::vector<Laid> &all, const Limits &l) {
    Expected e;
    // Each process's archives from newest to oldest (time, then name).
    std::map<std::string, std::vector<const Laid *>> by_process;
    for (const Laid &a : all) by_process[a.process].push_back(&a);
    std::set<std::string> protected_names, selected_writing;
    std::map<std::string, size_t> place;  // 0: newest of its process
    for (auto &[p, list] : by_process) {
        std::sort(list.begin(), list.end(), [](const Laid *a, const Laid *b) {
            return a->time != b->time ? a->time > b->time : a->name > b->name;
        });
        for (size_t k = 0; k < list.size(); ++k) place[list[k]->name] = k;
        auto newest = std::find_if(list.begin(), list.end(),
                                   [](const Laid *a) { return a->complete; });
        if (newest != list.end()) protected_names.insert((*newest)->name);
    }
    uint64_t total = 0;
    for (const Laid &a : all) {
        total += a.size;
        const char *why = nullptr;
        if (l.older_than && a.time < *l.older_than)
            why = "older-than";
        else if (l.keep_last && place[a.name] >= *l.keep_last)
            why = "keep-last";
        if (why == nullptr) continue;
        if (!a.complete) {
            e.held_writing.insert(a.name);
            e.reached = false;
        } else if (protected_names.count(a.name)) {
            e.held_newest.insert(a.name);
        } else {
            e.removed[a.name] = why;
            total -= a.size;
        }
    }
    if (l.max_bytes) {
        std::vector<const Laid *> oldest_first;
        for (const Laid &a : all) oldest_first.push_back(&a);
        std::sort(oldest_first.begin(), oldest_first.end(),
                  [](const Laid *a, const Laid *b) {
                      return a->time != b->time ? a->time < b->time
                                                : a->name < b->name;
                  });
        for (const Laid *a : oldest_first) {
            if (total <= *l.max_bytes) break;
            if (!a->complete || protected_names.count(a->name) ||
                e.removed.count(a->name))
                continue;
            e.removed[a->name] = "max-bytes";
            total -= a->size;
        }
        if (total > *l.max_bytes) e.reached = false;
    }
    e.after = total;
    return e;
}

std::vector<std::string> args_of(const Limits &l) {
    std::vector<std::string> a;
    if (l.older_than)
        a.push_back("--older-than=@" + std::to_string(*l.older_than));
    if (l.keep_last)
        a.insert(a.end(), {"--keep-last", std::to_string(*l.keep_last)});
    if (l.max_bytes) a.push_back("--max-bytes=" + std::to_string(*l.max_bytes));
    return a;
}

void expect_answer(const json &j, int status, const Expected &e,
                   const std::string &dir, bool dry_run,
                   const std::string &line) {
    EXPECT_EQ(status, e.reached ? 0 : 7) << line;
    EXPECT_EQ(j["goal_reached"], e.reached) << line;
    EXPECT_EQ(j["dry_run"], dry_run) << line;
    EXPECT_EQ(j["bytes_after"].get<uint64_t>(), e.after) << line;
    std::map<std::string, std::string> removed;
    std::set<std::string> newest, writing;
    std::string last_taken;
    for (const json &row : j["rows"]) {
        const std::string path = row["path"];
        ASSERT_EQ(path.rfind(dir + "/", 0), 0u) << path;
        const std::string name = path.substr(dir.size() + 1);
        const std::string action = row["action"];
        if (action == (dry_run ? "would-remove" : "removed")) {
            removed[name] = row["reason"];
            // Oldest first (UTC texts order as their times).
            EXPECT_LE(last_taken, row["taken"].get<std::string>()) << line;
            last_taken = row["taken"];
        } else if (action == "kept" &&
                   row["reason"] == "newest of its process") {
            newest.insert(name);
        } else if (action == "kept" && row["reason"] == "still being written") {
            writing.insert(name);
        } else {
            ADD_FAILURE() << line << ": unexpected row " << row.dump();
        }
    }
    EXPECT_EQ(removed, e.removed) << line;
    EXPECT_EQ(newest, e.held_newest) << line;
    EXPECT_EQ(writing, e.held_writing) << line;
}

// 4,000 archives of 40 processes on three modules, with random sizes (to
// 64 MiB each, 130 GiB in all: past 32 bits) and times over a year, some
// under a temporary name or with a time still to come: 200 random
// combinations of the limits, each as a dry run against the model, and
// every 40th for real, the directory then holding exactly the model's
// survivors.
TEST(SwmgmtPrune, ChoiceIsTheModels) {
    std::mt19937_64 random(20261225);
    const std::string sw = make_switch("model", {});
    const std::string dir = cores_of(sw);
    const int64_t now = ::time(nullptr);
    const int64_t t0 = now - 366 * 86400;
    std::vector<Laid> all;
    const uint32_t modules[] = {1, 2, 5};
    for (int i = 0; i < 4000; ++i) {
        const int p = static_cast<int>(random() % 40);
        const uint32_t module = modules[p % 3];
        // A few share a time, so that names break the tie.
        const int64_t time =
            random() % 50 == 0
                ? t0 + 1000
                : t0 + static_cast<int64_t>(random() % (365 * 86400));
        Laid a{"core_0x" + std::to_string(module) + "02_p" + std::to_string(p) +
                   "_log." + std::to_string(10000 + i) + ".tar.gz",
               std::to_string(module) + "/p" + std::to_string(p), time,
               random() % (uint64_t{64} << 20), true};
        const unsigned kind = static_cast<unsigned>(random() % 200);
        if (kind == 0) {
            a.name += ".tmp";  // still under its temporary name
            a.complete = false;
        } else if (kind == 1) {
            a.time = now + 86400;  // a clock ahead: not settled
            a.complete = false;
        }
        lay(dir + "/" + a.name, a.size, a.time);
        all.push_back(a);
    }
    let_settle();

    for (int round = 0; round < 200; ++round) {
        Limits l;
        const unsigned pick = 1 + static_cast<unsigned>(random() % 7);
        if (pick & 1)
            l.older_than = t0 + static_cast<int64_t>(random() % (366 * 86400));
        if (pick & 2) l.keep_last = static_cast<uint32_t>(random() % 120);
        if (pick & 4) {
            uint64_t total = 0;
            for (const Laid &a : all) total += a.size;
            l.max_bytes = total == 0 ? 0 : random() % total;
        }
        const bool for_real = round % 40 == 39;
        std::vector<std::string> args = {"--json", "cores", "prune"};
        if (!for_real) args.push_back("--dry-run");
        const std::vector<std::string> limits = args_of(l);
        args.insert(args.end(), limits.begin(), limits.end());
        std::string line = "round " + std::to_string(round) + ":";
        for (const auto &a : limits) line += " " + a;

        const Expected e = model(all, l);
        Outcome r = swmgmt(args, sw);
        ASSERT_TRUE(r.status == 0 || r.status == 7) << line << r.err;
        expect_answer(document(r), r.status, e, dir, !for_real, line);
        if (!for_real) {
            EXPECT_EQ(r.err, "") << line;
            continue;
        }
        // One line on stderr per archive removed; the directory holds the
        // rest.
        EXPECT_EQ(lines_of(r.err), e.removed.size()) << line;
        std::vector<Laid> left;
        std::set<std::string> want;
        for (const Laid &a : all)
            if (!e.removed.count(a.name)) {
                left.push_back(a);
                want.insert(a.name);
            }
        EXPECT_EQ(names_in(dir), want) << line;
        all = std::move(left);
    }
}

// Hostile neighbours: links named like archives (to an archive outside,
// and dangling), a folder named like one holding an archive, a FIFO, and
// an archive appended to during the prune whose writer puts its old time
// back.  Only the old regular archives go; nothing is followed.
TEST(SwmgmtPrune, RemovesOnlySettledRegularArchivesOfTheDirectory) {
    const std::string sw = make_switch("hostile", {});
    const std::string dir = cores_of(sw);
    const int64_t old = 1790000000;
    fs::create_directories("/tmp/cases/outside");
    const std::string outside =
        "/tmp/cases/outside/core_0x102_zone_log.1.tar.gz";
    lay(outside, 100, old);
    ASSERT_EQ(symlink(outside.c_str(),
                      (dir + "/core_0x102_zone_log.2.tar.gz").c_str()),
              0);
    ASSERT_EQ(
        symlink("/nowhere", (dir + "/core_0x102_zone_log.3.tar.gz").c_str()),
        0);
    fs::create_directories(dir + "/core_0x102_zone_log.4.tar.gz");
    lay(dir + "/core_0x102_zone_log.4.tar.gz/core_0x102_zone_log.5.tar.gz", 10,
        old);
    ASSERT_EQ(mkfifo((dir + "/core_0x102_zone_log.6.tar.gz").c_str(), 0600), 0);
    lay(dir + "/core_0x102_zone_log.7.tar.gz", 1000, old + 10);  // goes
    lay(dir + "/core_0x102_zone_log.8.tar.gz", 1000, old + 20);  // newest
    const std::string growing = dir + "/core_0x102_zone_log.9.tar.gz";
    lay(growing, 1000, old);
    lay(dir + "/notes.txt", 5, old);
    let_settle();

    Appender writer(growing, old);
    Outcome r = swmgmt({"--json", "cores", "prune", "--max-bytes", "0"}, sw);
    writer.stop();
    EXPECT_EQ(r.status, 7) << r.err;  // what is kept is over 0 bytes
    json j = document(r);
    std::map<std::string, std::string> actions;
    for (const json &row : j["rows"])
        actions[row["path"].get<std::string>().substr(dir.size() + 1)] =
            row["action"].get<std::string>() + " " +
            row["reason"].get<std::string>();
    // --max-bytes passes over what it must keep: only the removal shows.
    EXPECT_EQ(actions,
              (std::map<std::string, std::string>{
                  {"core_0x102_zone_log.7.tar.gz", "removed max-bytes"}}))
        << j.dump();
    EXPECT_EQ(
        names_in(dir),
        (std::set<std::string>{
            "core_0x102_zone_log.2.tar.gz", "core_0x102_zone_log.3.tar.gz",
            "core_0x102_zone_log.4.tar.gz", "core_0x102_zone_log.6.tar.gz",
            "core_0x102_zone_log.8.tar.gz", "core_0x102_zone_log.9.tar.gz",
            "notes.txt"}));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(
        dir + "/core_0x102_zone_log.4.tar.gz/core_0x102_zone_log.5.tar.gz"));
    EXPECT_EQ(lines_of(r.err), 1u) << r.err;

    // --keep-last 0 selects every archive: the growing one is held as
    // still being written, the newest as the newest.
    let_settle();
    Appender writer2(growing, old);
    r = swmgmt({"--json", "cores", "prune", "--keep-last", "0"}, sw);
    writer2.stop();
    EXPECT_EQ(r.status, 7) << r.err;
    j = document(r);
    actions.clear();
    for (const json &row : j["rows"])
        actions[row["path"].get<std::string>().substr(dir.size() + 1)] =
            row["action"].get<std::string>() + " " +
            row["reason"].get<std::string>();
    EXPECT_EQ(
        actions,
        (std::map<std::string, std::string>{
            {"core_0x102_zone_log.8.tar.gz", "kept newest of its process"},
            {"core_0x102_zone_log.9.tar.gz", "kept still being written"}}))
        << j.dump();
    EXPECT_TRUE(fs::exists(growing));

    // A core directory that is itself a link is refused, its archives left.
    const std::string linked = make_switch("linked", {});
    fs::remove_all(cores_of(linked));
    ASSERT_EQ(symlink(dir.c_str(), cores_of(linked).c_str()), 0);
    r = swmgmt({"cores", "prune", "--max-bytes", "0"}, linked);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("is a symbolic link"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir + "/core_0x102_zone_log.8.tar.gz"));
}

struct Status {
    struct stat st;
    bool operator==(const Status &o) const {
        return st.st_ino == o.st.st_ino && st.st_size == o.st.st_size &&
               st.st_nlink == o.st.st_nlink &&
               st.st_mtim.tv_sec == o.st.st_mtim.tv_sec &&
               st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec &&
               st.st_ctim.tv_sec == o.st.st_ctim.tv_sec &&
               st.st_ctim.tv_nsec == o.st.st_ctim.tv_nsec;
    }
};

// The directory's listing with each entry's status, and the directory's.
std::map<std::string, Status> snapshot(const std::string &dir) {
    std::map<std::string, Status> out;
    Status d{};
    EXPECT_EQ(lstat(dir.c_str(), &d.st), 0);
    out["."] = d;
    for (const std::string &name : names_in(dir)) {
        Status s{};
        EXPECT_EQ(lstat((dir + "/" + name).c_str(), &s.st), 0);
        out[name] = s;
    }
    return out;
}

// A dry run changes nothing, and says what a real run then does; exit
// statuses and refused arguments; each removal as a syslog message.
TEST(SwmgmtPrune, DryRunChangesNothingAndRealRunDoesWhatItSaid) {
    const std::string sw = make_switch("dry", {});
    const std::string dir = cores_of(sw);
    for (int i = 0; i < 6; ++i)
        lay(dir + "/core_0x202_fspf_log." + std::to_string(100 + i) + ".tar.gz",
            1000, 1790000000 + i);
    lay(dir + "/core_0x102_zone_log.7.tar.gz", 5000, 1780000000);
    let_settle();
    const auto before = snapshot(dir);
    Outcome dry =
        swmgmt({"--json", "cores", "prune", "-n", "--max-bytes=3K"}, sw);
    EXPECT_EQ(dry.status, 7) << dry.err;  // zone's one archive is 5000 bytes
    EXPECT_EQ(snapshot(dir), before);
    EXPECT_EQ(dry.err, "");
    json d = document(dry);
    EXPECT_EQ(d["bytes_before"], 11000u);
    EXPECT_EQ(d["bytes_after"], 6000u);
    EXPECT_EQ(d["max_bytes"], 3072u);

    Outcome table =
        swmgmt({"cores", "prune", "--dry-run", "--keep-last", "2"}, sw);
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(snapshot(dir), before);
    std::vector<std::string> l = lines(table.out);
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(),
              "11000 bytes of archives, 7000 would be left; goal reached");

    // The syslog receiver: a unix datagram socket of the test's own.
    const std::string sock = "/tmp/cases/dry/log.sock";
    struct Socket {
        int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ~Socket() { (void)close(fd); }
        int get() const { return fd; }
    } rx;
    ASSERT_GE(rx.get(), 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(bind(rx.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr),
              0);

    Outcome real = swmgmt(
        {"--json", "cores", "prune", "--max-bytes=3K", "--syslog=" + sock}, sw);
    EXPECT_EQ(real.status, 7) << real.err;
    json j = document(real);
    ASSERT_EQ(j["rows"].size(), d["rows"].size());
    for (size_t i = 0; i < j["rows"].size(); ++i) {
        json want = d["rows"][i];
        want["action"] = "removed";
        EXPECT_EQ(j["rows"][i], want) << i;
    }
    EXPECT_EQ(lines_of(real.err), 5u) << real.err;
    EXPECT_EQ(names_in(dir),
              (std::set<std::string>{"core_0x102_zone_log.7.tar.gz",
                                     "core_0x202_fspf_log.105.tar.gz"}));
    for (int i = 0; i < 5; ++i) {
        char buffer[2048];
        const ssize_t n = recv(rx.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        ASSERT_GT(n, 0) << i;
        const std::string m(buffer, static_cast<size_t>(n));
        EXPECT_EQ(m.rfind("<29>1 ", 0), 0u) << m;  // daemon.notice
        EXPECT_NE(m.find(" core-pruned [swmgmt@32473 event=\"core-pruned\" "
                         "module=\"2\" process=\"fspf\" pid=\"" +
                         std::to_string(100 + i) + "\""),
                  std::string::npos)
            << m;
        EXPECT_NE(m.find("reason=\"max-bytes\"]"), std::string::npos) << m;
    }

    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> cases = {
        {{"cores", "prune"}, 2},
        {{"cores", "prune", "--max-bytes", "1X"}, 2},
        {{"cores", "prune", "--keep-last", "-1"}, 2},
        {{"cores", "prune", "--older-than", "yesterday"}, 2},
        {{"cores", "prune", "--keep-last", "1", "--sort=time"}, 2},
        {{"cores", "prune", "--keep-last", "1"}, 0},
        {{"cores", "prune", "--older-than", "2030-01-01"}, 0},
        {{"cores", "prune", "--max-bytes", "6000"}, 0},
        {{"cores", "prune", "--max-bytes", "5999"}, 7},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const auto &a : c.args) line += a + " ";
        Outcome r = swmgmt(c.args, sw);
        EXPECT_EQ(r.status, c.status) << line << r.err;
        if (c.status == 2) {
            EXPECT_EQ(lines_of(r.err), 1u) << line << r.err;
        }
    }
    EXPECT_EQ(names_in(dir),
              (std::set<std::string>{"core_0x102_zone_log.7.tar.gz",
                                     "core_0x202_fspf_log.105.tar.gz"}));
}

}  // namespace
