// cores prune's removal of one listed archive (tools/swmgmt/prune_removal.h)
// against a neighbour that acts at the worst moment.  ld --wrap puts the
// neighbour just before each call of the removal that changes the
// directory (renameat2, renameat, linkat, unlinkat), after its last check:
// the window a racing process would have to hit.  Every try hits it, so
// that 10,000 tries are 10,000 races lost by the removal if it can lose one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "prune_removal.h"
#include "support/status_file.h"

extern "C" {
int __real_renameat2(int, const char *, int, const char *, unsigned int);
int __real_renameat(int, const char *, int, const char *);
int __real_linkat(int, const char *, int, const char *, int);
int __real_unlinkat(int, const char *, int);
}

namespace {

namespace fs = std::filesystem;

// The neighbour: its move before the first directory change of the
// removal, and before the first that puts a file at the archive's name
// again; and a file system that cannot promise RENAME_NOREPLACE.
struct Neighbour {
    bool armed = false;
    bool no_noreplace = false;
    std::string name;  // the archive's
    std::function<void()> first, before_put_back, second;
    std::vector<std::string> targets;  // each change's new name
};
Neighbour neighbour;

void before_change(const char *target) {
    if (!neighbour.armed) return;
    neighbour.targets.emplace_back(target != nullptr ? target : "");
    std::function<void()> move;
    if (neighbour.first)
        move = std::exchange(neighbour.first, nullptr);
    else if (target != nullptr && neighbour.name == target &&
             neighbour.before_put_back)
        move = std::exchange(neighbour.before_put_back, nullptr);
    else if (neighbour.targets.size() == 2)
        move = std::exchange(neighbour.second, nullptr);
    if (move) {
        neighbour.armed = false;  // the neighbour's own calls go straight
        move();
        neighbour.armed = true;
    }
}

}  // namespace

extern "C" {
int __wrap_renameat2(int from_dir, const char *from, int to_dir, const char *to,
                     unsigned int flags) {
    before_change(to);
    if (neighbour.armed && neighbour.no_noreplace && flags != 0) {
        errno = EINVAL;
        return -1;
    }
    return __real_renameat2(from_dir, from, to_dir, to, flags);
}
int __wrap_renameat(int from_dir, const char *from, int to_dir,
                    const char *to) {
    before_change(to);
    return __real_renameat(from_dir, from, to_dir, to);
}
int __wrap_linkat(int from_dir, const char *from, int to_dir, const char *to,
                  int flags) {
    before_change(to);
    return __real_linkat(from_dir, from, to_dir, to, flags);
}
int __wrap_unlinkat(int dir, const char *name, int flags) {
    before_change(nullptr);
    return __real_unlinkat(dir, name, flags);
}
}

namespace {

struct Fd {
    int fd;
    ~Fd() { (void)close(fd); }
};

ino_t inode_of(int dir, const std::string &name) {
    struct stat st {};
    return fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_ino
                                                                     : 0;
}

// A file of its own, with the listed archive's size and times: only its
// inode tells it from the archive.
ino_t lay_like(int dir, const std::string &dir_path, const std::string &name,
               const struct stat &like, const std::string &contents) {
    const std::string tmp = "incoming";
    testing_support::write_file((dir_path + "/" + tmp).c_str(), contents);
    struct timespec times[2] = {like.st_atim, like.st_mtim};
    EXPECT_EQ(utimensat(dir, tmp.c_str(), times, 0), 0);
    const ino_t ino = inode_of(dir, tmp);
    EXPECT_EQ(__real_renameat(dir, tmp.c_str(), dir, name.c_str()), 0) << name;
    return ino;
}

enum class Move {
    kNone,            // nothing happens: the archive goes
    kReplace,         // a file renamed over it after the last check
    kReplaceAndTake,  // that, and another file at the name before it is
                      // put back
    kAppend,          // written to in place after the last check
    kLinked,          // another name for the same file made meanwhile
};

// 10,000 tries, each on an archive of its own listed and settled: the
// neighbour's move lands after the removal's last check, on a file system
// with RENAME_NOREPLACE and on one without it.  No file but the archive
// listed is ever removed; the archive goes when nothing happened to it.
TEST(PruneRemoval, RemovesOnlyTheFileListedWhateverLandsAfterTheCheck) {
    const std::string dir_path = "/tmp/prune_removal";
    fs::remove_all(dir_path);
    fs::create_directories(dir_path);
    const Fd dir{open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    ASSERT_GE(dir.fd, 0);
    constexpr int kTries = 10000;
    std::vector<std::string> names;
    std::vector<struct stat> listed(kTries);
    for (int i = 0; i < kTries; ++i) {
        names.push_back("core_0x102_zone_log." + std::to_string(i) + ".tar.gz");
        const std::string path = dir_path + "/" + names.back();
        testing_support::write_file(path.c_str(), "core");
        struct timespec times[2] = {{1790000000, 0}, {1790000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        ASSERT_EQ(fstatat(dir.fd, names.back().c_str(), &listed[i], 0), 0);
    }
    // Settled: their status is over 2 s old.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));

    const Move kinds[] = {Move::kNone, Move::kReplace, Move::kReplaceAndTake,
                          Move::kAppend, Move::kLinked};
    std::map<std::string, ino_t> want;        // what the directory holds after
    std::map<ino_t, std::string> neighbours;  // the neighbour's files
    size_t removed = 0, expected_removed = 0;
    for (int i = 0; i < kTries; ++i) {
        const Move kind = kinds[i % 5];
        const std::string &name = names[i];
        const struct stat &l = listed[i];
        neighbour = {};
        neighbour.name = name;
        neighbour.no_noreplace = (i / 5) % 2 == 1;
        ino_t replacement = 0, taker = 0;
        const std::string other = "other." + std::to_string(i);
        switch (kind) {
            case Move::kNone:
                break;
            case Move::kReplace:
            case Move::kReplaceAndTake:
                neighbour.first = [&] {
                    replacement = lay_like(dir.fd, dir_path, name, l, "CORE");
                };
                if (kind == Move::kReplaceAndTake)
                    neighbour.before_put_back = [&] {
                        taker = lay_like(dir.fd, dir_path, name, l, "more");
                    };
                break;
            case Move::kAppend:
                neighbour.first = [&] {
                    FILE *f = fopen((dir_path + "/" + name).c_str(), "ae");
                    ASSERT_NE(f, nullptr);
                    (void)fputc('x', f);
                    (void)fclose(f);
                };
                break;
            case Move::kLinked:
                neighbour.first = [&] {
                    ASSERT_EQ(__real_linkat(dir.fd, name.c_str(), dir.fd,
                                            other.c_str(), 0),
                              0);
                };
                break;
        }
        neighbour.armed = true;
        const swmgmt::Removal r = swmgmt::remove_listed(dir.fd, name, l);
        neighbour.armed = false;
        SCOPED_TRACE("try " + std::to_string(i) + ": " + r.why);
        removed += r.removed;
        switch (kind) {
            case Move::kNone:
                ++expected_removed;
                EXPECT_TRUE(r.removed);
                break;
            case Move::kLinked:
                // The file listed, under a second name: its name goes, the
                // other stays.
                ++expected_removed;
                EXPECT_TRUE(r.removed);
                want[other] = l.st_ino;
                break;
            case Move::kReplace:
                EXPECT_FALSE(r.removed);
                want[name] = replacement;
                neighbours[replacement] = name;
                break;
            case Move::kReplaceAndTake:
                // Put back it cannot be: it stays under the private name
                // it was moved to, the answer says which.
                EXPECT_FALSE(r.removed);
                ASSERT_GE(neighbour.targets.size(), 1u);
                EXPECT_NE(r.why.find("kept as " + neighbour.targets[0]),
                          std::string::npos);
                want[name] = taker;
                want[neighbour.targets[0]] = replacement;
                neighbours[replacement] = neighbour.targets[0];
                neighbours[taker] = name;
                break;
            case Move::kAppend:
                EXPECT_FALSE(r.removed);
                want[name] = l.st_ino;
                break;
        }
    }
    EXPECT_EQ(removed, expected_removed);

    // The directory holds exactly what it should: every file of the
    // neighbour's, each archive that was changed, nothing else.
    std::map<std::string, ino_t> held;
    for (const auto &e : fs::directory_iterator(dir_path))
        held[e.path().filename().string()] =
            inode_of(dir.fd, e.path().filename().string());
    size_t wrong = 0;
    for (const auto &[ino, name] : neighbours) {
        auto it = held.find(name);
        wrong += it == held.end() || it->second != ino;
    }
    EXPECT_EQ(wrong, 0u) << "files of the neighbour's removed, of "
                         << neighbours.size();
    EXPECT_EQ(held, want);
    fs::remove_all(dir_path);
}

// What SIGTERM finds when it arrives while an archive is under its private
// name: the program's directory, and that name.
volatile sig_atomic_t delivered = 0, aside_there = 0;
int signal_dir = -1;
char signal_aside[64];

void on_term(int) {
    struct stat st {};
    delivered = 1;
    aside_there =
        fstatat(signal_dir, signal_aside, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// SIGTERM sent while the archive is under its private name (just before
// its removal, or just before a file that replaced it is put back) is taken
// only once every file is under its own name again or removed.
TEST(PruneRemoval, StopSignalWaitsWhileAnArchiveIsAside) {
    const std::string dir_path = "/tmp/prune_removal_signal";
    fs::remove_all(dir_path);
    fs::create_directories(dir_path);
    const Fd dir{open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    ASSERT_GE(dir.fd, 0);
    signal_dir = dir.fd;
    struct sigaction term {
    }, before{};
    term.sa_handler = on_term;
    ASSERT_EQ(sigaction(SIGTERM, &term, &before), 0);
    const bool replaced[] = {false, true};
    std::vector<struct stat> listed(2);
    for (int i = 0; i < 2; ++i) {
        const std::string path =
            dir_path + "/core_0x102_zone_log." + std::to_string(i) + ".tar.gz";
        testing_support::write_file(path.c_str(), "core");
        ASSERT_EQ(stat(path.c_str(), &listed[i]), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    for (int i = 0; i < 2; ++i) {
        const std::string name =
            "core_0x102_zone_log." + std::to_string(i) + ".tar.gz";
        SCOPED_TRACE(name);
        neighbour = {};
        neighbour.name = name;
        if (replaced[i])
            neighbour.first = [&] {
                (void)lay_like(dir.fd, dir_path, name, listed[i], "CORE");
            };
        // Before the second change (the removal, or the putting back), the
        // archive or its replacement is under the private name.
        neighbour.second = [&] {
            snprintf(signal_aside, sizeof signal_aside, "%s",
                     neighbour.targets[0].c_str());
            ASSERT_EQ(raise(SIGTERM), 0);
        };
        delivered = 0;
        aside_there = 0;
        neighbour.armed = true;
        const swmgmt::Removal r =
            swmgmt::remove_listed(dir.fd, name, listed[i]);
        neighbour.armed = false;
        EXPECT_EQ(r.removed, !replaced[i]) << r.why;
        EXPECT_EQ(neighbour.targets.size(), 2u);
        EXPECT_EQ(delivered, 1);
        EXPECT_EQ(aside_there, 0);
        EXPECT_EQ(inode_of(dir.fd, name) != 0, replaced[i]);
    }
    ASSERT_EQ(sigaction(SIGTERM, &before, nullptr), 0);
    fs::remove_all(dir_path);
}

}  // namespace
