// swmgmt cores prune: its choice against a model of the rules written here
// on thousands of archives, what it never removes (links, folders, an
// archive still being written, the newest of a process, a hidden name, a
// file that took an archive's name after it was listed), the limits at
// their edges, a dry run that changes nothing, a removal that fails, its
// exit statuses and its log, and what swmgmt watch sees of it.

#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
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
enum class Kind { kComplete, kTemporary, kFuture };
struct Laid {
    std::string name;
    std::string process;  // module and name, "1/p7"
    int64_t time;
    uint64_t size;
    Kind kind = Kind::kComplete;  // final name, time in the past
};

struct Limits {
    std::optional<int64_t> older_than;
    std::optional<uint32_t> keep_last;
    std::optional<uint64_t> max_bytes;
};

// UTC text of a time, as the report writes it.
std::string utc(int64_t t) {
    const time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    (void)gmtime_r(&tt, &tm);
    char text[32];
    (void)strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

struct Expected {
    std::map<std::string, std::string> removed;  // name: reason
    std::map<std::string, std::string> kept;     // name: why it stays
    uint64_t after = 0;
    bool reached = true;
};

// The rules as the manual states them, applied to the archives by name.
Expected model(const std::vector<Laid> &all, const Limits &l) {
    Expected e;
    // Each process's archives from newest to oldest (time, then name).
    std::map<std::string, std::vector<const Laid *>> by_process;
    for (const Laid &a : all) by_process[a.process].push_back(&a);
    std::set<std::string> protected_names;
    std::map<std::string, size_t> place;  // 0: newest of its process
    for (auto &[p, list] : by_process) {
        std::sort(list.begin(), list.end(), [](const Laid *a, const Laid *b) {
            return a->time != b->time ? a->time > b->time : a->name > b->name;
        });
        for (size_t k = 0; k < list.size(); ++k) place[list[k]->name] = k;
        auto newest = std::find_if(list.begin(), list.end(), [](const Laid *a) {
            return a->kind == Kind::kComplete;
        });
        if (newest != list.end()) protected_names.insert((*newest)->name);
    }
    // Why an archive stays whatever the limits; "" when nothing keeps it.
    auto hold = [&](const Laid &a) -> std::string {
        if (a.kind == Kind::kTemporary) return "not under its final name";
        if (a.kind == Kind::kFuture)
            return "dated in the future (" + utc(a.time) + ")";
        if (protected_names.count(a.name)) return "newest of its process";
        return "";
    };
    uint64_t total = 0;
    for (const Laid &a : all) {
        total += a.size;
        const char *why = nullptr;
        if (l.older_than && a.time < *l.older_than)
            why = "older-than";
        else if (l.keep_last && place[a.name] >= *l.keep_last)
            why = "keep-last";
        if (why == nullptr) continue;
        if (hold(a).empty()) {
            e.removed[a.name] = why;
            total -= a.size;
        } else if (!protected_names.count(a.name)) {
            e.reached = false;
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
            if (!hold(*a).empty() || e.removed.count(a->name)) continue;
            e.removed[a->name] = "max-bytes";
            total -= a->size;
        }
        if (total > *l.max_bytes) e.reached = false;
    }
    for (const Laid &a : all)
        if (!e.removed.count(a.name))
            e.kept[a.name] = hold(a).empty() ? "within the limits" : hold(a);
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

// The report against the model: what goes (oldest first), then every
// archive kept with why, in the order cores lists them (cores_paths), each
// listed by cores.
void expect_answer(const json &j, int status, const Expected &e,
                   const std::string &dir, bool dry_run,
                   const std::vector<std::string> &cores_paths,
                   const std::string &line) {
    EXPECT_EQ(status, e.reached ? 0 : 7) << line;
    EXPECT_EQ(j["goal_reached"], e.reached) << line;
    EXPECT_EQ(j["dry_run"], dry_run) << line;
    EXPECT_EQ(j["bytes_after"].get<uint64_t>(), e.after) << line;
    EXPECT_EQ(j.value("short_of_goal", json()).empty(), e.reached) << line;
    std::map<std::string, std::string> removed, kept;
    std::vector<std::string> kept_order;
    std::string last_taken;
    for (const json &row : j["rows"]) {
        const std::string path = row["path"];
        ASSERT_EQ(path.rfind(dir + "/", 0), 0u) << path;
        const std::string name = path.substr(dir.size() + 1);
        const std::string action = row["action"];
        EXPECT_EQ(row.value("listing", json()), "listed") << line;
        if (action == (dry_run ? "would-remove" : "removed")) {
            EXPECT_TRUE(kept.empty()) << line << ": the removals come first";
            removed[name] = row["reason"];
            // Oldest first (UTC texts order as their times).
            EXPECT_LE(last_taken, row["taken"].get<std::string>()) << line;
            last_taken = row["taken"];
        } else if (action == "kept") {
            kept[name] = row["reason"];
            kept_order.push_back(path);
        } else {
            ADD_FAILURE() << line << ": unexpected row " << row.dump();
        }
    }
    EXPECT_EQ(removed, e.removed) << line;
    EXPECT_EQ(kept, e.kept) << line;
    std::set<std::string> kept_paths(kept_order.begin(), kept_order.end());
    std::vector<std::string> want_order;
    for (const std::string &p : cores_paths)
        if (kept_paths.count(p)) want_order.push_back(p);
    EXPECT_EQ(kept_order, want_order) << line << ": not in cores' order";
}

// The paths cores lists, in its order.
std::vector<std::string> cores_paths(const std::string &sw) {
    std::vector<std::string> out;
    const json j = document(swmgmt({"--json", "cores"}, sw));
    for (const json &row : j["rows"]) out.push_back(row["path"]);
    return out;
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
               random() % (uint64_t{64} << 20)};
        const unsigned kind = static_cast<unsigned>(random() % 200);
        if (kind == 0) {
            a.name += ".tmp";  // still under its temporary name
            a.kind = Kind::kTemporary;
        } else if (kind == 1) {
            a.time = now + 86400;  // taken while the clock was a day ahead
            a.kind = Kind::kFuture;
        }
        lay(dir + "/" + a.name, a.size, a.time);
        all.push_back(a);
    }
    let_settle();

    std::vector<std::string> listed = cores_paths(sw);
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
        expect_answer(document(r), r.status, e, dir, !for_real, listed, line);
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
        listed = cores_paths(sw);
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
    // Each row: its action, why, and whether cores lists it (the dangling
    // link the library's walk passes over).
    auto actions_of = [&](const json &doc) {
        std::map<std::string, std::string> out;
        for (const json &row : doc["rows"])
            out[row["path"].get<std::string>().substr(dir.size() + 1)] =
                row["action"].get<std::string>() + " " +
                row["reason"].get<std::string>() + ", " +
                row.value("listing", std::string("(none)"));
        return out;
    };
    // The neighbours are kept and said to be no regular files.
    const std::map<std::string, std::string> neighbours = {
        {"core_0x102_zone_log.2.tar.gz",
         "kept not a regular file (symlink), listed"},
        {"core_0x102_zone_log.3.tar.gz",
         "kept not a regular file (symlink), passed-over"},
        {"core_0x102_zone_log.4.tar.gz",
         "kept not a regular file (directory), listed"},
        {"core_0x102_zone_log.6.tar.gz",
         "kept not a regular file (fifo), listed"}};
    std::map<std::string, std::string> want = neighbours;
    want.insert(
        {{"core_0x102_zone_log.7.tar.gz", "removed max-bytes, listed"},
         {"core_0x102_zone_log.8.tar.gz", "kept newest of its process, listed"},
         {"core_0x102_zone_log.9.tar.gz",
          "kept changed in the last 2 s, listed"}});
    EXPECT_EQ(actions_of(j), want) << j.dump();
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
    // changed in the last 2 s, the newest as the newest.
    let_settle();
    Appender writer2(growing, old);
    r = swmgmt({"--json", "cores", "prune", "--keep-last", "0"}, sw);
    writer2.stop();
    EXPECT_EQ(r.status, 7) << r.err;
    j = document(r);
    want = neighbours;
    want.insert(
        {{"core_0x102_zone_log.8.tar.gz", "kept newest of its process, listed"},
         {"core_0x102_zone_log.9.tar.gz",
          "kept changed in the last 2 s, listed"}});
    EXPECT_EQ(actions_of(j), want) << j.dump();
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
        if (want["action"] == "would-remove") want["action"] = "removed";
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
        {{"cores", "prune", "--keep-last", "4294967296"}, 2},
        {{"cores", "prune", "--keep-last", "18446744073709551616"}, 2},
        {{"cores", "prune", "--max-bytes", "18446744073709551616"}, 2},
        {{"cores", "prune", "--max-bytes", "17179869184G"}, 2},
        {{"cores", "prune", "--older-than", "last week"}, 2},
        {{"cores", "prune", "fspf", "--keep-last", "1"}, 2},
        {{"cores", "-n", "1", "prune", "--keep-last", "1"}, 2},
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

// ---- Edges ---------------------------------------------------------------

std::string zone_archive(int pid) {
    return "core_0x102_zone_log." + std::to_string(pid) + ".tar.gz";
}

// The pids of the report's rows of one action.
std::set<int> pids_of(const json &j, const std::string &action) {
    std::set<int> out;
    for (const json &row : j["rows"])
        if (row["action"] == action) out.insert(row["pid"].get<int>());
    return out;
}

struct EdgeCase {
    std::vector<std::string> limits;
    int status;
    std::set<int> removed;  // pids
};

// Each case as a dry run: its exit status and what it would remove.
void expect_dry_runs(const std::string &sw,
                     const std::vector<EdgeCase> &cases) {
    for (const EdgeCase &c : cases) {
        std::vector<std::string> args = {"--json", "cores", "prune", "-n"};
        args.insert(args.end(), c.limits.begin(), c.limits.end());
        std::string line;
        for (const auto &a : c.limits) line += a + " ";
        Outcome r = swmgmt(args, sw);
        EXPECT_EQ(r.status, c.status) << line << r.err;
        EXPECT_EQ(pids_of(document(r), "would-remove"), c.removed) << line;
    }
}

// An archive dated before 1970 is the oldest, not one of 2106: with
// archives of 2026-12-01, 2026-12-20 and 1969-12-31, the newest is the
// one of 2026-12-20, and the report shows the archive's own date.
TEST(SwmgmtPrune, ArchiveTakenBefore1970IsTheOldest) {
    const std::string sw = make_switch("epoch", {});
    const std::string dir = cores_of(sw);
    lay(dir + "/" + zone_archive(100), 100, 1796083200);  // 2026-12-01
    lay(dir + "/" + zone_archive(101), 100, 1797724800);  // 2026-12-20
    lay(dir + "/" + zone_archive(99), 100, -86400);       // 1969-12-31
    let_settle();
    expect_dry_runs(sw, {
                            {{"--keep-last", "1"}, 0, {99, 100}},
                            {{"--older-than", "1970-01-01"}, 0, {99}},
                            {{"--older-than", "2026-12-02"}, 0, {99, 100}},
                            {{"--max-bytes", "200"}, 0, {99}},
                        });
    Outcome r = swmgmt({"--json", "cores", "prune", "--keep-last", "1"}, sw);
    EXPECT_EQ(r.status, 0) << r.err;
    json j = document(r);
    ASSERT_EQ(j["rows"].size(), 3u) << j.dump();
    EXPECT_EQ(j["rows"][0]["pid"], 99);  // oldest first
    EXPECT_EQ(j["rows"][0]["taken"], "1969-12-31T00:00:00Z");
    EXPECT_EQ(j["rows"][2]["pid"], 101);
    EXPECT_EQ(j["rows"][2]["reason"], "newest of its process");
    EXPECT_NE(r.err.find(zone_archive(99) +
                         " (100 bytes, taken 1969-12-31T00:00:00Z): keep-last"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(names_in(dir), std::set<std::string>{zone_archive(101)});
}

// --older-than reads TIME as cores reads it (times from now here), and -n
// stays prune's dry run: cores' -n (at most N rows) is not prune's.
TEST(SwmgmtPrune, OlderThanReadsEveryTimeFormAndDashNIsTheDryRun) {
    const auto now = static_cast<int64_t>(time(nullptr));
    const std::string sw = make_switch("prune-times", {});
    const std::string dir = cores_of(sw);
    lay(dir + "/" + zone_archive(1), 100, now - 3 * 86400);
    lay(dir + "/" + zone_archive(2), 100, now - 86400 - 3600);
    lay(dir + "/" + zone_archive(3), 100, now - 3600);
    let_settle();
    expect_dry_runs(
        sw, {
                {{"--older-than", "-2d"}, 0, {1}},
                {{"--older-than", "1 day ago"}, 0, {1, 2}},
                {{"--older-than", "@" + std::to_string(now)}, 0, {1, 2}},
            });
    Outcome r =
        swmgmt({"--json", "cores", "prune", "-n", "--older-than", "-2d"}, sw);
    EXPECT_EQ(document(r)["dry_run"], true);
    EXPECT_EQ(names_in(dir).size(), 3u) << "a dry run removes nothing";
    r = swmgmt({"cores", "prune", "-n", "1", "--older-than", "-2d"}, sw);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("swmgmt: cores prune: unexpected argument '1'", 0),
              0u)
        << r.err;
    r = swmgmt({"cores", "-n", "1", "prune", "--older-than", "-2d"}, sw);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("-n is an option of cores, not of prune"),
              std::string::npos)
        << r.err;
    r = swmgmt({"--json", "cores", "prune", "--older-than", "-2d"}, sw);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pids_of(document(r), "removed"), std::set<int>{1});
    EXPECT_EQ(names_in(dir),
              (std::set<std::string>{zone_archive(2), zone_archive(3)}));
}

// Three 100-byte archives taken at T-1, T and T+1: --older-than T keeps the
// one taken at T; --max-bytes 200 removes one; the goal is reached exactly
// at the limit.
TEST(SwmgmtPrune, LimitsAtTheirEdges) {
    const int64_t t = 1790000000;
    const std::string sw = make_switch("edges", {});
    const std::string dir = cores_of(sw);
    for (int pid = 1; pid <= 3; ++pid)
        lay(dir + "/" + zone_archive(pid), 100, t - 2 + pid);
    let_settle();
    const std::string at = "@" + std::to_string(t);
    const std::string after = "@" + std::to_string(t + 1);
    expect_dry_runs(sw, {
                            {{"--older-than", at}, 0, {1}},
                            {{"--older-than", after}, 0, {1, 2}},
                            {{"--max-bytes", "300"}, 0, {}},
                            {{"--max-bytes", "200"}, 0, {1}},
                            {{"--max-bytes", "199"}, 0, {1, 2}},
                            {{"--max-bytes", "99"}, 7, {1, 2}},
                        });
    Outcome r = swmgmt({"--json", "cores", "prune", "--max-bytes", "200"}, sw);
    EXPECT_EQ(r.status, 0) << r.err;
    json j = document(r);
    EXPECT_EQ(pids_of(j, "removed"), std::set<int>{1});
    EXPECT_EQ(j["bytes_after"], 200u);
    EXPECT_EQ(j["goal_reached"], true);
    EXPECT_EQ(names_in(dir),
              (std::set<std::string>{zone_archive(2), zone_archive(3)}));
}

// A hidden name (.core_…, a writer's name for an archive not yet
// complete) is never removed, the oldest though it is, whatever the limits:
// a limit that selects it is not reached.
TEST(SwmgmtPrune, HiddenArchiveIsNeverRemoved) {
    const int64_t t = 1790000000;
    const std::string sw = make_switch("hidden", {});
    const std::string dir = cores_of(sw);
    const std::string hidden = "." + zone_archive(1);
    lay(dir + "/" + hidden, 100, t - 10);
    for (int pid = 2; pid <= 4; ++pid)
        lay(dir + "/" + zone_archive(pid), 100, t + pid);
    let_settle();
    const std::string t100 = "@" + std::to_string(t + 100);
    expect_dry_runs(sw, {
                            {{"--max-bytes", "0"}, 7, {2, 3}},
                            {{"--keep-last", "0"}, 7, {2, 3}},
                            {{"--older-than", t100}, 7, {2, 3}},
                        });
    struct stat before {};
    ASSERT_EQ(lstat((dir + "/" + hidden).c_str(), &before), 0);
    Outcome r = swmgmt({"--json", "cores", "prune", "--keep-last", "0"}, sw);
    EXPECT_EQ(r.status, 7) << r.err;
    const json j = document(r);
    EXPECT_EQ(pids_of(j, "removed"), (std::set<int>{2, 3}));
    size_t hidden_rows = 0;
    for (const json &row : j["rows"])
        if (row["path"] == dir + "/" + hidden) {
            ++hidden_rows;
            EXPECT_EQ(row["action"], "kept");
            EXPECT_EQ(row["reason"], "not under its final name");
        }
    EXPECT_EQ(hidden_rows, 1u) << j.dump();
    struct stat now {};
    ASSERT_EQ(lstat((dir + "/" + hidden).c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, before.st_ino);
    EXPECT_EQ(names_in(dir), (std::set<std::string>{hidden, zone_archive(4)}));
}

// The report shows every archive: what goes, then what stays in cores'
// order, each with why and whether cores lists it (an archive of module 0,
// which has no entity index, and one whose process name the walk cannot
// key are planned over too, and said to be unlisted).  Archives dated
// days ahead are kept as dated in the future, not as being written, and
// when the goal is missed the report says what keeps it away.
TEST(SwmgmtPrune, ReportTellsWhatStaysAndWhatKeepsTheGoalAway) {
    const int64_t t = 1790000000;
    const int64_t ahead = ::time(nullptr) + 2 * 86400;
    const std::string sw = make_switch("short", {});
    const std::string dir = cores_of(sw);
    const std::string q = std::string(100, 'q');
    struct Lay {
        std::string name;
        uint64_t size;
        int64_t time;
    };
    const std::vector<Lay> laid = {
        {"core_0x202_port_mgr_log.10.tar.gz", 5000, t},
        {"core_0x202_port_mgr_log.11.tar.gz", 3000, t - 100},
        {"core_0x102_zone_log.20.tar.gz", 100, t},
        {"core_0x102_fspf_log.31.tar.gz", 200, ahead},
        {"core_0x102_fspf_log.32.tar.gz", 200, ahead + 1},
        {"core_0x102_fspf_log.33.tar.gz", 200, ahead + 2},
        {"core_0x2_fspf_log.9.tar.gz", 50, t},
        {"core_0x102_" + q + "_log.40.tar.gz", 10, t},
    };
    for (const Lay &l : laid) lay(dir + "/" + l.name, l.size, l.time);
    let_settle();

    Outcome r =
        swmgmt({"--json", "cores", "prune", "-n", "--max-bytes", "1000"}, sw);
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(r.err, "");
    json j = document(r);
    std::vector<std::string> rows;
    for (const json &row : j["rows"])
        rows.push_back(row["action"].get<std::string>() + " " +
                       row["path"].get<std::string>().substr(dir.size() + 1) +
                       ": " + row["reason"].get<std::string>() + ", " +
                       row.value("listing", std::string("(none)")));
    const std::string future = "dated in the future (";
    EXPECT_EQ(
        rows,
        (std::vector<std::string>{
            "would-remove core_0x202_port_mgr_log.11.tar.gz: max-bytes, listed",
            "kept core_0x102_fspf_log.31.tar.gz: " + future + utc(ahead) +
                "), listed",
            "kept core_0x102_fspf_log.32.tar.gz: " + future + utc(ahead + 1) +
                "), listed",
            "kept core_0x102_fspf_log.33.tar.gz: " + future + utc(ahead + 2) +
                "), listed",
            "kept core_0x102_zone_log.20.tar.gz: newest of its process, listed",
            "kept core_0x202_port_mgr_log.10.tar.gz: newest of its process, "
            "listed",
            "kept core_0x2_fspf_log.9.tar.gz: newest of its process, "
            "no-entity-index",
            "kept core_0x102_" + q +
                "_log.40.tar.gz: newest of its process, "
                "process-name-too-long"}))
        << j.dump();
    // Said as cores says it: its rows listed, the others with its reason.
    const json cores = document(swmgmt({"--json", "cores"}, sw));
    std::map<std::string, std::string> said;
    for (const json &row : cores["rows"]) said[row["path"]] = "listed";
    for (const json &u : cores["unlisted"]) said[u["path"]] = u["reason"];
    for (const json &row : j["rows"])
        EXPECT_EQ(row.value("listing", json()), said[row["path"]])
            << row.dump();
    EXPECT_EQ(j["bytes_after"], 5760u);
    EXPECT_EQ(j["short_of_goal"], json::parse(R"([
                {"reason": "newest of its process", "module": 2,
                 "process": "port_mgr", "archives": 1, "bytes": 5000},
                {"reason": "newest of its process", "module": 1,
                 "process": "zone", "archives": 1, "bytes": 100},
                {"reason": "newest of its process", "module": 0,
                 "process": "fspf", "archives": 1, "bytes": 50},
                {"reason": "newest of its process", "module": 1,
                 "process": ")" + q + R"(", "archives": 1, "bytes": 10},
                {"reason": "dated in the future", "module": null,
                 "process": null, "archives": 3, "bytes": 600}])"))
        << j.dump();
    // The table says it in a line below its total.
    r = swmgmt({"cores", "prune", "-n", "--max-bytes", "1000"}, sw);
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(lines(r.out).back(),
              "kept from the goal: 5160 bytes as the newest of 4 processes "
              "(port_mgr on module 2: 5000, zone on module 1: 100, fspf on "
              "module 0: 50, ...); 3 archives (600 bytes) dated after now")
        << r.out;

    // A limit that selects the archives dated ahead misses its goal by them
    // alone: the newest, which no limit removes, keep nothing away.
    j = document(swmgmt({"--json", "cores", "prune", "-n", "--older-than",
                         "@" + std::to_string(ahead + 60)},
                        sw));
    EXPECT_EQ(j["goal_reached"], false);
    EXPECT_EQ(j["short_of_goal"],
              json::parse(R"([{"reason": "dated in the future", "module": null,
                 "process": null, "archives": 3, "bytes": 600}])"))
        << j.dump();
    // --keep-last 1 selects two of them (fspf's newest by its time is one
    // of those ahead); --keep-last 3 none: the goal is reached and nothing
    // is short of it.
    j = document(
        swmgmt({"--json", "cores", "prune", "-n", "--keep-last", "1"}, sw));
    EXPECT_EQ(j["goal_reached"], false);
    EXPECT_EQ(j["short_of_goal"],
              json::parse(R"([{"reason": "dated in the future", "module": null,
                 "process": null, "archives": 2, "bytes": 400}])"))
        << j.dump();
    j = document(
        swmgmt({"--json", "cores", "prune", "-n", "--keep-last", "3"}, sw));
    EXPECT_EQ(j["goal_reached"], true) << j.dump();
    EXPECT_EQ(j["short_of_goal"], json::array());
}

// ---- What happens while it runs -------------------------------------------

// swmgmt started in the background: its standard error on err_fd, its
// standard output on a pipe whose read end is out.
struct Background {
    pid_t pid = -1;
    int out = -1;
};

Background start(const std::vector<std::string> &args, const std::string &sw,
                 int err_fd) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        (void)dup2(out[1], 1);
        (void)dup2(err_fd, 2);
        std::vector<std::string> words = {
            "run-target", build_path("tools/swmgmt/swmgmt"), "--switch", sw};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(build_path("run-target").c_str(), argv.data());
        _exit(127);
    }
    (void)close(out[1]);
    return {child, out[0]};
}

// Everything read from fd until its end; fd closed.
std::string read_to_end(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    (void)close(fd);
    return text;
}

int exit_status(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits (a bound a loaded machine meets) until a name is gone from dir, or
// the process pid has ended.
bool wait_gone(const std::string &path, pid_t pid) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat st {};
    while (lstat(path.c_str(), &st) == 0) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid ||
            std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The check just before each removal, on the real program: its standard
// error is a full pipe, so that it stops at its first removal's line while
// the test changes two of the archives it listed: one replaced by another
// file with the same size and times (a rename over it), the other's status
// changed (chmod).  Both stay, said to have changed; the goal is not
// reached, and what they hold counts in the bytes left.
TEST(SwmgmtPrune, ArchiveChangedAfterTheListingIsKept) {
    const int64_t t = 1790000000;
    const std::string sw = make_switch("changed", {});
    const std::string dir = cores_of(sw);
    for (int pid = 1; pid <= 4; ++pid)
        lay(dir + "/" + zone_archive(pid), 100, t + pid);
    let_settle();

    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    // Filled to the brim through a write end that does not block.
    ASSERT_EQ(fcntl(err[1], F_SETFL, O_NONBLOCK), 0);
    const std::string fill(4096, '-');
    size_t filled = 0;
    for (ssize_t n; (n = write(err[1], fill.data(), fill.size())) > 0;)
        filled += static_cast<size_t>(n);
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(fcntl(err[1], F_SETFL, 0), 0);  // the program's writes block
    Background b =
        start({"--json", "cores", "prune", "--keep-last", "1"}, sw, err[1]);
    (void)close(err[1]);
    ASSERT_GT(b.pid, 0);
    const bool stopped = wait_gone(dir + "/" + zone_archive(1), b.pid);

    // The replacement: a file of its own with the archive's size and times.
    const std::string incoming = "/tmp/cases/changed/incoming";
    lay(incoming, 100, t + 2);
    ASSERT_EQ(rename(incoming.c_str(), (dir + "/" + zone_archive(2)).c_str()),
              0);
    struct stat replacement {};
    ASSERT_EQ(stat((dir + "/" + zone_archive(2)).c_str(), &replacement), 0);
    ASSERT_EQ(chmod((dir + "/" + zone_archive(3)).c_str(), 0600), 0);

    const std::string errors = read_to_end(err[0]).substr(filled);
    const std::string out = read_to_end(b.out);
    const int status = exit_status(b.pid);
    ASSERT_TRUE(stopped) << errors;
    EXPECT_EQ(status, 7) << errors;
    const json j = document({status, out, errors});
    std::map<int, std::string> rows;
    for (const json &row : j["rows"])
        rows[row["pid"].get<int>()] = row["action"].get<std::string>() + " " +
                                      row["reason"].get<std::string>();
    EXPECT_EQ(rows, (std::map<int, std::string>{
                        {1, "removed keep-last"},
                        {2, "kept changed since it was listed"},
                        {3, "kept changed since it was listed"},
                        {4, "kept newest of its process"}}))
        << j.dump();
    EXPECT_EQ(j["bytes_after"], 300u);
    EXPECT_EQ(j["goal_reached"], false);
    struct stat now {};
    ASSERT_EQ(stat((dir + "/" + zone_archive(2)).c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, replacement.st_ino);
    EXPECT_EQ(names_in(dir),
              (std::set<std::string>{zone_archive(2), zone_archive(3),
                                     zone_archive(4)}));
    EXPECT_NE(
        errors.find("swmgmt: warning: cores prune: " + dir + "/" +
                    zone_archive(2) + " kept: changed since it was listed"),
        std::string::npos)
        << errors;
}

// A removal that fails (a file mounted over the archive: the name cannot
// go, EBUSY, where tmpfs has no immutable files) is not the goal reached:
// exit status 7, the archive's row says why, its bytes count in what is
// left, and the other archives go as planned.
TEST(SwmgmtPrune, RemovalThatFailsIsNotReached) {
    const int64_t t = 1790000000;
    const std::string sw = make_switch("busy", {});
    const std::string dir = cores_of(sw);
    const std::string held = "/tmp/cases/busy/held";
    lay(held, 1000, t + 1);
    lay(dir + "/" + zone_archive(1), 10, t + 1);
    lay(dir + "/" + zone_archive(2), 200, t + 2);
    lay(dir + "/" + zone_archive(3), 300, t + 3);
    const std::string mounted = dir + "/" + zone_archive(1);
    ASSERT_EQ(mount(held.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr),
              0)
        << strerror(errno);
    let_settle();
    Outcome r = swmgmt({"--json", "cores", "prune", "--keep-last", "1"}, sw);
    (void)umount(mounted.c_str());
    EXPECT_EQ(r.status, 7) << r.err;
    json j = document(r);
    std::map<int, std::string> rows;
    for (const json &row : j["rows"])
        rows[row["pid"].get<int>()] = row["action"].get<std::string>() + " " +
                                      row["reason"].get<std::string>();
    EXPECT_EQ(rows, (std::map<int, std::string>{
                        {1, "kept cannot be removed: Device or resource busy"},
                        {2, "removed keep-last"},
                        {3, "kept newest of its process"}}))
        << j.dump();
    EXPECT_EQ(j["goal_reached"], false);
    EXPECT_EQ(j["bytes_before"], 1500u);
    EXPECT_EQ(j["bytes_after"], 1300u);
    EXPECT_EQ(names_in(dir),
              (std::set<std::string>{zone_archive(1), zone_archive(3)}));
    EXPECT_NE(r.err.find("swmgmt: warning: cores prune: " + mounted +
                         " kept: cannot be removed: Device or resource busy"),
              std::string::npos)
        << r.err;
}

// swmgmt watch sees each archive prune removes go once, and nothing else:
// no creation or removal of the name an archive is moved to before its
// removal.  The watch has taken every event of the prune once it tells of
// an archive renamed in after it.
TEST(SwmgmtPrune, WatchSeesEachRemovalOnceAndNothingElse) {
    const int64_t t = 1790000000;
    const std::string sw = make_switch("watched", {});
    const std::string dir = cores_of(sw);
    for (int pid = 1; pid <= 6; ++pid)
        lay(dir + "/" + zone_archive(pid), 100, t + pid);
    let_settle();

    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    Background watch = start({"--json", "watch", "--since", "@0"}, sw, err[1]);
    (void)close(err[1]);
    ASSERT_GT(watch.pid, 0);
    std::string seen;
    // The watch's lines until one holds text, within a bound.
    auto wait_for = [&](const std::string &text) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(60);
        char buffer[4096];
        while (seen.find(text) == std::string::npos) {
            pollfd p{watch.out, POLLIN, 0};
            if (std::chrono::steady_clock::now() > deadline ||
                poll(&p, 1, 100) < 0)
                return false;
            if ((p.revents & (POLLIN | POLLHUP)) == 0) continue;
            const ssize_t n = read(watch.out, buffer, sizeof buffer);
            if (n <= 0) return false;
            seen.append(buffer, static_cast<size_t>(n));
        }
        return true;
    };
    const bool listed = wait_for(zone_archive(6));
    const size_t start_lines = lines_of(seen);

    Outcome r = swmgmt({"cores", "prune", "--keep-last", "2"}, sw);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string marker = "core_0x102_marker_log.1.tar.gz";
    testing_support::write_file("/tmp/cases/watched/incoming", "marker");
    ASSERT_EQ(
        rename("/tmp/cases/watched/incoming", (dir + "/" + marker).c_str()), 0);
    const bool marked = wait_for(marker);
    (void)kill(watch.pid, SIGTERM);
    seen += read_to_end(watch.out);
    EXPECT_EQ(exit_status(watch.pid), 0);
    (void)read_to_end(err[0]);
    ASSERT_TRUE(listed) << seen;
    ASSERT_TRUE(marked) << seen;

    const std::vector<std::string> events = lines(seen);
    ASSERT_EQ(start_lines, 6u) << seen;
    std::vector<std::string> after;
    for (size_t i = start_lines; i < events.size(); ++i) {
        const json e = json::parse(events[i]);
        after.push_back(
            e["event"].get<std::string>() + " " +
            fs::path(e["path"].get<std::string>()).filename().string());
    }
    EXPECT_EQ(after,
              (std::vector<std::string>{"core-removed " + zone_archive(1),
                                        "core-removed " + zone_archive(2),
                                        "core-removed " + zone_archive(3),
                                        "core-removed " + zone_archive(4),
                                        "core-created " + marker}))
        << seen;
}

// A neighbour renames a file of its own over every other archive the
// moment the one before it goes, when prune checks that archive and removes
// it: whatever lands between the check and the removal, no file of the
// neighbour's is ever removed.
TEST(SwmgmtPrune, FilesRenamedOverArchivesWhilePruningAreNeverRemoved) {
    constexpr int kArchives = 2000;
    const int64_t t = 1790000000;
    const std::string sw = make_switch("racing", {});
    const std::string dir = cores_of(sw);
    for (int pid = 1; pid <= kArchives + 1; ++pid)
        lay(dir + "/" + zone_archive(pid), 10, t + pid);
    let_settle();

    // The neighbour's files, by inode: each must end at the name it was
    // renamed to (put back there, if prune moved it aside).
    std::vector<ino_t> theirs(kArchives + 1, 0);
    std::atomic<bool> done{false};
    std::thread neighbour([&] {
        std::mt19937 random(29);
        for (int pid = 2; pid <= kArchives && !done; pid += 2) {
            const std::string before = dir + "/" + zone_archive(pid - 1);
            const std::string incoming =
                "/tmp/cases/racing/incoming." + std::to_string(pid);
            testing_support::write_file(incoming.c_str(), "neighbour!");
            struct stat st {};
            if (stat(incoming.c_str(), &st) == 0) theirs[pid] = st.st_ino;
            // Only prune removes the archive before it; then a while (a
            // different one each time, up to some microseconds: about what
            // prune takes from one removal to the next) until the rename,
            // to land anywhere in prune's steps.
            while (!done && lstat(before.c_str(), &st) == 0) {
            }
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::nanoseconds(random() % 8000);
            while (std::chrono::steady_clock::now() < until) {
            }
            (void)rename(incoming.c_str(),
                         (dir + "/" + zone_archive(pid)).c_str());
        }
    });
    Outcome r = swmgmt({"--json", "cores", "prune", "--keep-last", "1"}, sw);
    done = true;
    neighbour.join();
    EXPECT_TRUE(r.status == 0 || r.status == 7) << r.err;
    size_t removed = 0, replaced = 0;
    size_t tries = 0;
    for (int pid = 2; pid <= kArchives; pid += 2) {
        if (theirs[pid] == 0) continue;  // the prune ended before it
        ++tries;
        struct stat st {};
        removed += lstat((dir + "/" + zone_archive(pid)).c_str(), &st) != 0 ||
                   st.st_ino != theirs[pid];
    }
    EXPECT_GT(tries, size_t{kArchives / 4});
    EXPECT_EQ(removed, 0u) << "files of the neighbour's removed, of " << tries;
    const json j = document(r);
    for (const json &row : j["rows"])
        if (row["action"] == "kept" &&
            row["reason"] == "replaced since it was listed")
            ++replaced;
    // How often the neighbour landed between a check and a removal.
    RecordProperty("landed_after_the_check", static_cast<int>(replaced));
    for (const auto &name : names_in(dir))
        EXPECT_EQ(name.rfind(".swmgmt-prune.", 0), std::string::npos) << name;
}

}  // namespace

namespace {

// --keep-per-signature on real cores: the sample's fcdomain archive copied
// under new names and times (one fault), its fspf archive under a fcdomain
// name (another fault, its only archive), and an archive without a core.
TEST(SwmgmtPrune, KeepsEachSignaturesEndsAndItsOnlyArchive) {
    const bool reader =
        swmgmt({"core", "backtrace", "--help"})
            .out.find("Usage: swmgmt core backtrace") != std::string::npos;
    if (!reader) GTEST_SKIP() << "built without the core reader";
    const std::string sw = make_switch("sigs", {});
    const std::string dir = cores_of(sw);
    const std::string a =
        "/tmp/switch/cores/core_0x102_fcdomain_log.4127.tar.gz";
    const std::string b = "/tmp/switch/cores/core_0x202_fspf_log.1201.tar.gz";
    const int64_t t = 1790000000;
    auto copy = [&](const std::string &from, int pid, int64_t time) {
        const std::string to =
            dir + "/core_0x102_fcdomain_log." + std::to_string(pid) + ".tar.gz";
        std::filesystem::copy_file(from, to);
        struct timespec times[2] = {{static_cast<time_t>(time), 0},
                                    {static_cast<time_t>(time), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, to.c_str(), times, 0), 0) << to;
    };
    lay(dir + "/core_0x102_fcdomain_log.100.tar.gz", 1000, t);
    copy(a, 101, t + 1);
    copy(b, 102, t + 2);
    for (int i = 3; i <= 5; ++i) copy(a, 100 + i, t + i);
    let_settle();
    auto plan = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"--json",
                                         "cores",
                                         "prune",
                                         "-n",
                                         "--keep-last",
                                         "1",
                                         "--keep-per-signature",
                                         "2",
                                         "--symbols",
                                         "/tmp/switch/symbols"};
        args.insert(args.end(), extra.begin(), extra.end());
        Outcome r = swmgmt(args, sw);
        EXPECT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> why;
        const json j = document(r);
        for (const json &row : j["rows"]) {
            const std::string path = row["path"].get<std::string>();
            why[path.substr(path.rfind('.', path.size() - 8) + 1)] =
                row["action"].get<std::string>() + ": " +
                row["reason"].get<std::string>();
        }
        return why;
    };
    const std::map<std::string, std::string> want = {
        {"100.tar.gz", "would-remove: keep-last"},
        {"101.tar.gz", "kept: first or last of its signature"},
        {"102.tar.gz", "kept: only archive of its signature"},
        {"103.tar.gz", "would-remove: keep-last"},
        {"104.tar.gz", "kept: first or last of its signature"},
        {"105.tar.gz", "kept: newest of its process"}};
    EXPECT_EQ(plan({}), want);

    // Named, the fspf fault's only archive goes by --keep-last.
    json groups = document(swmgmt({"--json", "cores", "--group", "signature",
                                   "--symbols", "/tmp/switch/symbols"},
                                  sw));
    std::string only;
    for (const json &g : groups["rows"])
        if (g["count"] == 1 && g["signature"].is_string())
            only = g["signature"].get<std::string>();
    ASSERT_FALSE(only.empty()) << groups.dump();
    std::map<std::string, std::string> named = want;
    named["102.tar.gz"] = "would-remove: keep-last";
    EXPECT_EQ(plan({"--allow-signature", only}), named);

    // --record never goes through a link nor waits on a FIFO: the run
    // stops before removing anything.
    const std::string record = "/tmp/cases/sigs/pruned.jsonl";
    ASSERT_EQ(symlink(record.c_str(), "/tmp/cases/sigs/link"), 0);
    ASSERT_EQ(mkfifo("/tmp/cases/sigs/fifo", 0600), 0);
    const auto before = snapshot(dir);
    for (const char *bad : {"/tmp/cases/sigs/link", "/tmp/cases/sigs/fifo"}) {
        Outcome r = swmgmt({"cores", "prune", "--keep-last", "1", "--record",
                            bad, "--symbols", "/tmp/switch/symbols"},
                           sw);
        EXPECT_EQ(r.status, 1) << bad << r.err;
        EXPECT_EQ(snapshot(dir), before) << bad;
    }
    EXPECT_FALSE(std::filesystem::exists(record));

    // For real: one line per archive removed, appended, the file 0600.
    testing_support::write_file(record.c_str(), "{\"earlier\":1}\n", 0600);
    Outcome r =
        swmgmt({"cores", "prune", "--keep-last", "1", "--keep-per-signature",
                "2", "--record", record, "--symbols", "/tmp/switch/symbols"},
               sw);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(record);
    const std::vector<std::string> l =
        lines(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], "{\"earlier\":1}");
    const json gone1 = json::parse(l[1]), gone2 = json::parse(l[2]);
    EXPECT_EQ(gone1["name"], "core_0x102_fcdomain_log.100.tar.gz");
    EXPECT_EQ(gone1["taken"], "2026-09-21T14:13:20Z");
    EXPECT_EQ(gone1["size"], 1000);
    EXPECT_TRUE(gone1["signature"].is_null());
    EXPECT_EQ(gone2["name"], "core_0x102_fcdomain_log.103.tar.gz");
    EXPECT_TRUE(gone2["signature"].is_string());
    EXPECT_NE(gone2["signature"], only);
    struct stat st;
    ASSERT_EQ(stat(record.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
