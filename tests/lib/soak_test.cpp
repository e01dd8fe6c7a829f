// Soak: a hundred thousand status walks and a hundred thousand core
// lookups over files that change between rounds (the fabric status file,
// the local status file and the core directory are rewritten every round,
// some rounds with a fabric status file cut short or without a local
// status file).  Every answer is checked against the round's files, and the
// process's live blocks, heap bytes in use and descriptors must be the same
// after every hundredth round as after the first.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "support/core_dir_fixture.h"
#include "support/fscm_fixture.h"

namespace {

using testing_support::kLocalStatusPath;
using testing_support::StatusFile;
using testing_support::write_file;

constexpr int kRounds = 1000;
constexpr int kWalksPerRound = 100;
constexpr int kCheckpointEvery = 100;
constexpr uint64_t kLocal = 0x3000000000000081;
constexpr char kCoreDir[] = "/tmp/soak-core";
constexpr uint32_t kEntityBase = 22;

// The byte-reversed order of the walk.
bool wwn_before(uint64_t a, uint64_t b) {
    return __builtin_bswap64(a) < __builtin_bswap64(b);
}

std::string hex(uint64_t v) {
    char text[24];
    snprintf(text, sizeof text, "%016" PRIX64, v);
    return text;
}

// The fabric status file of round r, written, and the walk it gives as
// describe() writes it.
std::string write_status_files(int r) {
    const int n = r % 6;
    StatusFile f;
    std::vector<uint64_t> wwns;
    std::vector<std::string> reasons;
    for (int i = 0; i < n; ++i) {
        const uint64_t wwn = 0x2000000000000000u |
                             uint64_t(uint32_t(r) * 2654435761u) << 8 |
                             uint64_t(i * 53 + 7);
        wwns.push_back(wwn);
        f.records.push_back({.wwn = wwn, .reason_code = i});
        reasons.push_back("reason " + std::to_string(i));
    }
    f.strings_area = strings_table(reasons);
    const bool cut = r % 10 == 7 && n > 0;
    if (cut) f.cut_at = 28 + 44 * n + 3;
    f.write();

    const bool local = r % 4 != 3;
    if (local)
        write_file(kLocalStatusPath, r % 2 == 0 ? "success\n" : "failed\n");
    else
        unlink(kLocalStatusPath);

    if (cut) wwns.clear();
    std::sort(wwns.begin(), wwns.end(), wwn_before);
    std::string walk;
    bool local_out = false;
    for (size_t k = 0; k < wwns.size(); ++k) {
        if (!local_out && !wwn_before(wwns[k], kLocal)) {
            if (!local) return walk + "absent";
            walk += "L:" + std::to_string(int(k) - 1) + " ";
            local_out = true;
        }
        walk += hex(wwns[k]) + ":" + std::to_string(k) + " ";
    }
    if (!local_out) {
        if (!local) return walk + "absent";
        walk += "L:" + std::to_string(int(wwns.size()) - 1) + " ";
    }
    return walk + "end";
}

struct Archive {
    uint32_t module;
    std::string proc;
    int32_t pid;
    std::string name() const {
        return "s_0x" + std::to_string(module) + "02_" + proc + "_log." +
               std::to_string(pid) + ".tar.gz";
    }
};

// The core directory of round r, written, in GETNEXT order: module, name
// length, name, pid.  Pids of six digits, unique in the directory, so that
// a URI matches its own archive alone.
std::vector<Archive> write_core_dir(int r, const std::vector<Archive> &old) {
    for (const auto &a : old)
        unlink((std::string(kCoreDir) + "/" + a.name()).c_str());
    static const char *const kProcs[] = {"alpha", "zz", "my_proc"};
    std::vector<Archive> archives;
    for (int k = 0; k < 6; ++k)
        archives.push_back({uint32_t(1 + (r + k) % 3), kProcs[(r + 2 * k) % 3],
                            100000 + (r * 7 + k * 131) % 900000});
    for (const auto &a : archives)
        write_file((std::string(kCoreDir) + "/" + a.name()).c_str(), "");
    std::sort(
        archives.begin(), archives.end(),
        [](const Archive &a, const Archive &b) {
            return std::make_tuple(a.module, a.proc.size(), a.proc, a.pid) <
                   std::make_tuple(b.module, b.proc.size(), b.proc, b.pid);
        });
    return archives;
}

// One round's walks and lookups; false after the first wrong answer.
bool soak_round(int r, const std::vector<Archive> &archives, long &walks,
                long &lookups) {
    const std::string expected_walk = write_status_files(r);
    for (int w = 0; w < kWalksPerRound; ++w, ++walks) {
        fscm_status_clean();
        const std::string got = describe(walk(kLocal), {});
        if (got != expected_walk) {
            ADD_FAILURE() << "round " << r << " walk " << w << ": " << got
                          << " instead of " << expected_walk;
            return false;
        }
    }
    fscm_status_clean();

    // Ten whole GETNEXT walks (seven calls each), fifteen GETs and
    // fifteen URIs: a hundred lookups.
    for (int w = 0; w < 10; ++w) {
        uint32_t entity = 5, instance = 0;
        std::string name;
        for (size_t k = 0; k <= archives.size(); ++k) {
            sysmgrcmi_core_entry e{};
            const uint32_t result = sysmgrcmi_get_core_entry(
                1, entity, name.c_str(), instance, SYSMGRCMI_CORE_GETNEXT, &e);
            ++lookups;
            if (k == archives.size()) {
                EXPECT_EQ(result, SYSMGRCMI_ERR_NOT_FOUND) << "round " << r;
                break;
            }
            if (result != 0) {
                ADD_FAILURE() << "round " << r << " archive " << k << ": 0x"
                              << std::hex << result;
                return false;
            }
            EXPECT_EQ(e.mod_num, archives[k].module) << "round " << r;
            EXPECT_EQ(e.pid, archives[k].pid) << "round " << r;
            entity = e.entity_index;
            name = e.proc_name;
            instance = e.instance;
        }
    }
    for (int k = 0; k < 15; ++k, lookups += 2) {
        const Archive &a = archives[size_t(k) % archives.size()];
        uint32_t instance = 0;
        for (const auto &b : archives) {
            if (b.module == a.module && b.proc == a.proc) ++instance;
            if (&b == &a) break;
        }
        sysmgrcmi_core_entry e{};
        EXPECT_EQ(sysmgrcmi_get_core_entry(1, kEntityBase + a.module - 1,
                                           a.proc.c_str(), instance,
                                           SYSMGRCMI_CORE_GET, &e),
                  0u)
            << "round " << r;
        EXPECT_EQ(e.pid, a.pid) << "round " << r;

        const std::string uri =
            "core://" + std::to_string(a.module) + "/" + std::to_string(a.pid);
        const char *path = "none";
        EXPECT_EQ(sysmgrcmi_core_uri_to_path(1, uri.c_str(), &path), 0u)
            << "round " << r;
        EXPECT_STREQ(path, (std::string(kCoreDir) + "/" + a.name()).c_str());
    }

    return !::testing::Test::HasFailure();
}

class SoakTest : public FscmTest {
protected:
    void SetUp() override {
        FscmTest::SetUp();
        ASSERT_EQ(mkdir(kCoreDir, 0755), 0);
        sim_set_directory(6, kCoreDir);
    }
};

TEST_F(SoakTest, WalksAndLookupsOverChangingFilesStayFlat) {
    std::vector<Archive> archives;
    size_t blocks = 0, heap = 0;
    size_t fds = 0;
    long walks = 0, lookups = 0;
    for (int r = 0; r < kRounds; ++r) {
        archives = write_core_dir(r, archives);
        if (!soak_round(r, archives, walks, lookups)) return;

        // Flat from the first round on.
        if (r == 0) {
            blocks = testing_support::live_blocks();
            heap = heap_bytes_in_use();
            fds = testing_support::open_fd_count();
        } else if (r % kCheckpointEvery == 0 || r == kRounds - 1) {
            ASSERT_EQ(testing_support::live_blocks(), blocks) << "round " << r;
            ASSERT_EQ(heap_bytes_in_use(), heap) << "round " << r;
            ASSERT_EQ(testing_support::open_fd_count(), fds) << "round " << r;
        }
    }
    EXPECT_EQ(walks, long{kRounds} * kWalksPerRound);
    EXPECT_EQ(lookups, long{kRounds} * 100);
}

}  // namespace
