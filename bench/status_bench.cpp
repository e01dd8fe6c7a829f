// Fabric status walk over fabric status files of n records: the first call
// of a walk (load and sort) against reading the whole file and a stable
// sort of its n WWNs in WWN order; a continuing call against reading its
// record and reason; and the first call's peak memory against the file's
// size.

#include "status_bench.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/alloc_tracker.h"
#include "support/status_file.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/wire.h"
#include "sysmgrsim.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::kFabricStatusPath;
using testing_support::kLocalStatusPath;

// Orders after every record (all bytes highest), so the first call hands out
// the first record and a walk that wraps before the end never reaches the
// local entry.
constexpr uint64_t kLocalLast = 0xFFFFFFFFFFFFFFFF;

constexpr char kFailureReason[] = "copy to startup timed out";

// Builds the fabric status file of n switches: random WWNs, one record in
// 64 invalid (zero WWN), one in 16 failed with a reason text, the others
// with an empty reason.  Returns its size.
size_t write_status_file(uint32_t n) {
    std::mt19937_64 rng(n);
    testing_support::StatusFile f;
    f.records.resize(n);
    std::vector<const char *> reasons(n);
    for (uint32_t i = 0; i < n; ++i) {
        testing_support::StatusRecord &r = f.records[i];
        r.wwn = rng();
        r.ip = {4,
                0,
                0,
                0,
                10,
                static_cast<uint8_t>(i >> 16),
                static_cast<uint8_t>(i >> 8),
                static_cast<uint8_t>(i)};
        reasons[i] = "";
        if (i % 64 == 63) {
            r.wwn = 0;
            r.invalid = 1;
        } else if (i % 16 == 5) {
            r.reason_code = 3;
            r.syserr = SYSMGRCMI_ERR_FILE_READ;
            reasons[i] = kFailureReason;
        }
    }
    uint32_t size = sysmgr_strings_size(reasons.data(), n);
    f.strings_area.resize(size);
    sysmgr_strings_build(f.strings_area.data(), size, reasons.data(), n);
    f.write();
    testing_support::write_file(kLocalStatusPath, std::string("success\n"));
    struct stat st {};
    stat(kFabricStatusPath, &st);
    return static_cast<size_t>(st.st_size);
}

size_t use_status_file(uint32_t n) {
    static uint32_t written_n = 0;
    static size_t written_size = 0;
    if (written_n != n) {
        written_size = write_status_file(n);
        written_n = n;
    }
    return written_size;
}

// The whole file in memory, in one block that is not zero-filled first
// (the floor does no work that reading does not need); null on failure.
std::unique_ptr<uint8_t[]> read_whole_file(size_t &size) {
    std::unique_ptr<uint8_t[]> bytes;
    size = 0;
    int fd = open(kFabricStatusPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat st {};
    if (fstat(fd, &st) == 0) {
        const auto want = static_cast<size_t>(st.st_size);
        bytes.reset(new uint8_t[want]);
        while (size < want) {
            ssize_t r = read(fd, bytes.get() + size, want - size);
            if (r <= 0) break;
            size += static_cast<size_t>(r);
        }
    }
    close(fd);
    return bytes;
}

// A WWN field as its key in WWN order: field byte 7 most significant.
uint64_t order_key(const uint8_t *field) {
    uint64_t key = 0;
    for (int b = 7; b >= 0; --b) key = (key << 8) | field[b];
    return key;
}

void BM_StatusFirstCall(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    use_status_file(n);
    fscm_status_clean();
    for (auto _ : state) {
        fscm_status_entry entry{};
        char reason[128];
        Clock::time_point start = Clock::now();
        uint32_t result =
            fscm_status_next_get(&entry, reason, sizeof reason, kLocalLast);
        Clock::time_point end = Clock::now();
        benchmark::DoNotOptimize(entry);
        fscm_status_clean();  // not timed: the next call is a first one again
        if (result != 0 || entry.is_local != 0) {
            state.SkipWithError("the first call gave no record");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(end - start).count());
    }
}

// Reading the whole file into memory and a stable sort of its n WWNs'
// keys in WWN order.
void BM_StatusFirstFloor(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    use_status_file(n);
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        size_t size = 0;
        std::unique_ptr<uint8_t[]> bytes = read_whole_file(size);
        if (size < FSCM_HEADER_SIZE + size_t{n} * FSCM_RECORD_SIZE) {
            state.SkipWithError("the fabric status file is short");
            break;
        }
        const uint8_t *records =
            bytes.get() +
            sysmgrcmi::load_be32(bytes.get(), FSCM_HEADER_ARRAY_OFFSET_OFFSET);
        std::unique_ptr<uint64_t[]> keys(new uint64_t[n]);
        for (uint32_t i = 0; i < n; ++i)
            keys[i] = order_key(records + size_t{i} * FSCM_RECORD_SIZE);
        std::stable_sort(keys.get(), keys.get() + n);
        Clock::time_point end = Clock::now();
        benchmark::DoNotOptimize(keys.get());
        state.SetIterationTime(
            std::chrono::duration<double>(end - start).count());
    }
}

// Calls of a walk, one after the other through the records; before the last
// record's successor (the local entry) the walk is taken back to position 0.
void BM_StatusContinue(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    use_status_file(n);
    fscm_status_clean();
    fscm_status_entry entry{};
    char reason[128];
    uint32_t result =
        fscm_status_next_get(&entry, reason, sizeof reason, kLocalLast);
    for (auto _ : state) {
        if (entry.sort_tbl_index + 1 >= static_cast<int32_t>(n))
            entry.sort_tbl_index = -1;
        result =
            fscm_status_next_get(&entry, reason, sizeof reason, kLocalLast);
        benchmark::DoNotOptimize(reason);
        if (result != 0 || entry.is_local != 0) break;
    }
    fscm_status_clean();
    if (result != 0 || entry.is_local != 0)
        state.SkipWithError("the walk ended or handed out the local entry");
}

// What a continuing call must read, in the same order: the next record of
// the sorted order from the file in memory, its fields into an entry, and
// its reason text into the buffer.
void BM_StatusContinueFloor(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    use_status_file(n);
    size_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = read_whole_file(size);
    if (size < FSCM_HEADER_SIZE + size_t{n} * FSCM_RECORD_SIZE) {
        state.SkipWithError("the fabric status file is short");
        return;
    }
    const uint8_t *records =
        bytes.get() +
        sysmgrcmi::load_be32(bytes.get(), FSCM_HEADER_ARRAY_OFFSET_OFFSET);
    const uint8_t *strings = records + size_t{n} * FSCM_RECORD_SIZE;
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return order_key(records + size_t{a} * FSCM_RECORD_SIZE) <
               order_key(records + size_t{b} * FSCM_RECORD_SIZE);
    });
    fscm_status_entry entry{};
    char reason[128];
    uint32_t position = 0;
    for (auto _ : state) {
        if (++position >= n) position = 0;
        const uint32_t i = order[position];
        const uint8_t *record = records + size_t{i} * FSCM_RECORD_SIZE;
        entry.swwn = sysmgrcmi::load_be64(record, FSCM_RECORD_WWN_OFFSET);
        entry.reason_code = static_cast<int32_t>(
            sysmgrcmi::load_be32(record, FSCM_RECORD_REASON_CODE_OFFSET));
        entry.syserr = sysmgrcmi::load_be32(record, FSCM_RECORD_SYSERR_OFFSET);
        entry.sort_tbl_index = static_cast<int32_t>(position);
        entry.invalid =
            sysmgrcmi::load_be32(record, FSCM_RECORD_INVALID_OFFSET);
        memcpy(entry.ip_addr, record + FSCM_RECORD_IP_ADDR_OFFSET,
               sizeof entry.ip_addr);
        const char *text = sysmgr_strings_get(strings, i);
        size_t length = strnlen(text, sizeof reason - 1);
        memcpy(reason, text, length);
        reason[length] = '\0';
        benchmark::DoNotOptimize(entry);
        benchmark::DoNotOptimize(reason);
    }
}

// One field of /proc/self/status, in bytes.
size_t proc_status_bytes(const char *field) {
    FILE *f = fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    size_t kib = 0;
    const size_t length = strlen(field);
    while (fgets(line, sizeof line, f) != nullptr) {
        if (strncmp(line, field, length) == 0 && line[length] == ':') {
            kib = strtoull(line + length + 1, nullptr, 10);
            break;
        }
    }
    fclose(f);
    return kib * 1024;
}

// Restarts VmHWM at the current resident size.
bool reset_peak_resident() {
    int fd = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, "5", 1) == 1;
    close(fd);
    return ok;
}

// Peak memory of the first call of a walk over n records, measured in a
// fresh process (this binary run again with --status-peak-child=n), so
// that no heap memory that earlier benchmarks freed is reused unseen.
void BM_StatusFirstCallMemory(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    const size_t file_bytes = use_status_file(n);
    size_t heap = 0, resident = 0;
    for (auto _ : state) {
        int out[2];
        if (pipe(out) != 0) break;
        fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            dup2(out[1], 1);
            std::string arg = "--status-peak-child=" + std::to_string(n);
            execl("/proc/self/exe", "sysmgrcmi_bench", arg.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char text[128] = {};
        ssize_t got = read(out[0], text, sizeof text - 1);
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        unsigned long long h = 0, r = 0;
        if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            sscanf(text, "%llu %llu", &h, &r) != 2) {
            state.SkipWithError("the measuring process failed");
            break;
        }
        heap = h;
        resident = r;
    }
    state.counters["file_bytes"] = static_cast<double>(file_bytes);
    state.counters["budget_bytes"] =
        static_cast<double>(file_bytes + 4 * size_t{n} + 64 * 1024);
    state.counters["peak_heap_bytes"] = static_cast<double>(heap);
    state.counters["peak_rss_bytes"] = static_cast<double>(resident);
}

void status_sizes(benchmark::internal::Benchmark *b) {
    b->Arg(239)->Arg(10000)->Arg(1000000);
}

BENCHMARK(BM_StatusFirstFloor)
    ->Name("status/first_floor")
    ->Apply(status_sizes)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatusFirstCall)
    ->Name("status/first_call")
    ->Apply(status_sizes)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatusContinueFloor)
    ->Name("status/continue_floor")
    ->Apply(status_sizes)
    ->UseRealTime();
BENCHMARK(BM_StatusContinue)
    ->Name("status/continue")
    ->Apply(status_sizes)
    ->UseRealTime();
BENCHMARK(BM_StatusFirstCallMemory)
    ->Name("status/first_call_memory")
    ->Arg(1000000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace bench {

int status_peak_child(uint32_t n) {
    fscm_status_clean();
    const size_t heap_before = testing_support::live_bytes();
    testing_support::reset_peak_bytes();
    if (!reset_peak_resident()) return 2;
    const size_t resident_before = proc_status_bytes("VmRSS");
    fscm_status_entry entry{};
    char reason[128];
    uint32_t result =
        fscm_status_next_get(&entry, reason, sizeof reason, kLocalLast);
    const size_t resident_peak = proc_status_bytes("VmHWM");
    const size_t heap_peak = testing_support::peak_bytes();
    fscm_status_clean();
    if (result != 0 || entry.is_local != 0 ||
        testing_support::tracking_overflowed() || entry.sort_tbl_index != 0 ||
        n == 0)
        return 3;
    printf("%zu %zu\n", heap_peak - heap_before,
           resident_peak - resident_before);
    return 0;
}

}  // namespace bench
