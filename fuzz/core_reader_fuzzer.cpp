// The core reader on fuzzed cores: the input is a core file (ELF), or a
// core archive when it begins as a gzip stream does.  Whatever the bytes
// say (program headers, notes, a loader's list, frame chains), the reader
// answers with an error or a result within its caps, with no fault, leaked
// block or leaked descriptor.  The seeds are real cores of the crashing
// programs (scripts/fuzz.sh makes them) and the heads of some.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core_analysis.h"
#include "fuzz_support.h"

namespace {

crash::AnalysisOptions options() {
    crash::AnalysisOptions o;
    o.max_core_bytes = uint64_t{16} << 20;
    o.max_frames = 64;
    o.max_threads = 64;
    o.time_limit_ms = 5000;
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_support::enter_sandbox_or_die();
    // No server is ever asked here.
    (void)unsetenv("DEBUGINFOD_URLS");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto before = fuzz_support::open_fd_count();
    const int fd = memfd_create("fuzzed", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(write(fd, data, size) == static_cast<ssize_t>(size));
    const crash::AnalysisOptions o = options();
    const bool archive = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    const crash::CoreAnalysis r = archive
                                      ? crash::analyse_core_archive(fd, o)
                                      : crash::analyse_core_file(fd, size, o);
    (void)close(fd);
    FUZZ_CHECK(fuzz_support::open_fd_count() == before);
    if (!r.error.empty()) {
        FUZZ_CHECK(r.threads.empty());
        return 0;
    }
    FUZZ_CHECK(!r.threads.empty() && r.threads.size() <= o.max_threads);
    FUZZ_CHECK(r.threads[0].faulting);
    for (const crash::Thread &t : r.threads) {
        FUZZ_CHECK(t.frames.size() <= o.max_frames);
        FUZZ_CHECK(!t.frames_cut || r.partial);
        for (const crash::Frame &f : t.frames)
            FUZZ_CHECK(!f.placed || f.module < r.modules.size());
    }
    // A signature of the faulting thread's frames, in its form.
    FUZZ_CHECK(r.threads[0].frames.empty() == r.signature.empty());
    FUZZ_CHECK(
        r.signature.empty() ||
        (r.signature.size() == 21 && r.signature.compare(0, 5, "sig1:") == 0));
    FUZZ_CHECK(r.partial == !r.partial_reasons.empty());
    return 0;
}
