// main of the benchmark binary: enters the sandbox (fresh tmpfs over /tmp
// and /mnt, so the library's fixed paths are never the host's), runs the
// benchmarks and prints the summary table.  Run again by itself with
// --status-peak-child=n, it is the fresh process in which the status
// peak-memory case measures, inside the sandbox it inherits.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "status_bench.h"
#include "support/sandbox.h"
#include "table_reporter.h"

int main(int argc, char **argv) {
    constexpr char kChildFlag[] = "--status-peak-child=";
    if (argc == 2 && strncmp(argv[1], kChildFlag, strlen(kChildFlag)) == 0)
        return bench::status_peak_child(static_cast<uint32_t>(
            strtoul(argv[1] + strlen(kChildFlag), nullptr, 10)));

    // The build tree, where --benchmark_out writes, stays reachable (and
    // writable) wherever the checkout lies.
    std::string why;
    if (!testing_support::enter_sandbox(&why, {}, {SYSMGRCMI_BINARY_DIR})) {
        fprintf(stderr, "no private mount namespace (%s): benchmarks not run\n",
                why.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
