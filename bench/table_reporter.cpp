/*
 * Turns benchmark results into a Markdown summary printed after the usual console output.
 * ReportRuns may be called many times; each call files times, converted to seconds, and counters
 * in results_ under a "family/argument" key. Finalize then walks kRows in order, looks up a case
 * and its floor by those keys, and prints both times and their ratio. It must come after the last
 * ReportRuns, since it reads only what has been gathered by then. A second table is built from the
 * counters of the one memory case.
 */
#include "table_reporter.h"

#include <cinttypes>
#include <cstdio>

namespace bench {
namespace {

// Gives the factor that brings a time in the benchmark's own unit to seconds, so that a case and a
// floor reported in different units can be divided: 250 in kMicrosecond becomes 250 * 1e-6 =
// 0.00025 s.
double seconds_per_unit(benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kNanosecond:
            return 1e-9;
        case benchmark::kMicrosecond:
            return 1e-6;
        case benchmark::kMillisecond:
            return 1e-3;
        case benchmark::kSecond:
            return 1;
    }
    // Reached only by a value outside the four enumerators. With no default label, compilers can
    // still warn when an enumerator is left out of the switch.
    return 1;
}

// The unit is chosen before rounding, so a value just under a limit keeps the smaller unit:
// 0.00025 prints as "250.00 us", while 9.9996e-7 prints as "1000.0 ns".
std::string format_time(double seconds) {
    char text[32];
    if (seconds < 1e-6)
        snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
    else if (seconds < 1e-3)
        snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    else if (seconds < 1)
        snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else
        snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

// Takes a double because benchmark counters are doubles. Prints the whole byte count and then the
// same value in MiB: 67108864 gives "67108864 (64.00 MiB)".
std::string format_bytes(double bytes) {
    char text[32];
    snprintf(text, sizeof text, "%.0f (%.2f MiB)", bytes,
             bytes / (1024.0 * 1024.0));
    return text;
}

// A table row: the case, what it is measured against, and how many of the
// floor's operations one call of the case must do at least.
struct Row {
    // Printed unescaped between the table's pipes, so a label must not contain '|'.
    const char *label;
    // Must equal the key ReportRuns builds, arguments included; a key that matches no result drops
    // the row without a message.
    const char *case_key;
    const char *floor_key;
    // Scales the floor's time before the division: with 2, a floor of 1 us counts as 2 us and the
    // ratio halves. Every row at present uses 1.
    double floor_multiple;
};

// The order here is the order of the printed table. A floor may itself be a measured case: the
// growing walks are set against the unchanged walk of twice their N.
constexpr Row kRows[] = {
    {"GETNEXT first key, N=16", "core/getnext_first/16", "core/floor/16", 1},
    {"GETNEXT middle key, N=16", "core/getnext_middle/16", "core/floor/16", 1},
    {"GETNEXT last key, N=16", "core/getnext_last/16", "core/floor/16", 1},
    {"GET, N=16", "core/get/16", "core/floor/16", 1},
    {"URI resolution, N=16", "core/uri/16", "core/floor/16", 1},
    {"GETNEXT first key, N=1024", "core/getnext_first/1024", "core/floor/1024",
     1},
    {"GETNEXT middle key, N=1024", "core/getnext_middle/1024",
     "core/floor/1024", 1},
    {"GETNEXT last key, N=1024", "core/getnext_last/1024", "core/floor/1024",
     1},
    {"GET, N=1024", "core/get/1024", "core/floor/1024", 1},
    {"URI resolution, N=1024", "core/uri/1024", "core/floor/1024", 1},
    {"GETNEXT whole walk, N=1024 (floor: 1 listing + N statuses)",
     "core/getnext_walk/1024", "core/walk_floor/1024", 1},
    {"GETNEXT middle key, N=1024, changed before every call",
     "core/getnext_changed/1024", "core/floor/1024", 1},
    {"GETNEXT middle key, N=1024, the directory's own times changed before "
     "every call",
     "core/getnext_after_own_change/1024", "core/floor/1024", 1},
    {"GETNEXT middle key, N=1024, an archive added or removed before every "
     "call",
     "core/getnext_after_archive_change/1024", "core/floor/1024", 1},
    {"GETNEXT first key, N=16384", "core/getnext_first/16384",
     "core/floor/16384", 1},
    {"GETNEXT middle key, N=16384", "core/getnext_middle/16384",
     "core/floor/16384", 1},
    {"GETNEXT last key, N=16384", "core/getnext_last/16384", "core/floor/16384",
     1},
    {"GET, N=16384", "core/get/16384", "core/floor/16384", 1},
    {"URI resolution, N=16384", "core/uri/16384", "core/floor/16384", 1},
    {"GETNEXT whole walk, N=16384 (floor: 1 listing + N statuses)",
     "core/getnext_walk/16384", "core/walk_floor/16384", 1},
    {"GETNEXT middle key, N=16384, changed before every call",
     "core/getnext_changed/16384", "core/floor/16384", 1},
    {"GETNEXT whole walk, N=16384, a file outside the catalogue changed once "
     "a second",
     "core/getnext_walk_changing/16384/0", "core/walk_floor/16384", 1},
    {"GETNEXT whole walk, N=16384, a file outside the catalogue changed every "
     "100 calls",
     "core/getnext_walk_changing/16384/100", "core/walk_floor/16384", 1},
    {"GETNEXT middle key, N=16384, the directory's own times changed before "
     "every call",
     "core/getnext_after_own_change/16384", "core/floor/16384", 1},
    {"GETNEXT middle key, N=16384, an archive added or removed before every "
     "call",
     "core/getnext_after_archive_change/16384", "core/floor/16384", 1},
    {"GETNEXT whole walk, N=16384, an archive added before every call until "
     "N came (floor: the walk of 2N unchanged)",
     "core/getnext_walk_growing/16384", "core/getnext_walk/32768", 1},
    {"GETNEXT middle key, N=200000", "core/getnext_middle/200000",
     "core/floor/200000", 1},
    {"GETNEXT whole walk, N=200000 (floor: 1 listing + N statuses)",
     "core/getnext_walk/200000", "core/walk_floor/200000", 1},
    {"GETNEXT whole walk, N=200000, a file outside the catalogue changed once "
     "a second",
     "core/getnext_walk_changing/200000/0", "core/walk_floor/200000", 1},
    {"GETNEXT whole walk, N=200000, a file outside the catalogue changed "
     "every 100 calls",
     "core/getnext_walk_changing/200000/100", "core/walk_floor/200000", 1},
    {"GETNEXT middle key, N=200000, the directory's own times changed before "
     "every call",
     "core/getnext_after_own_change/200000", "core/floor/200000", 1},
    {"GETNEXT middle key, N=200000, an archive added or removed before every "
     "call",
     "core/getnext_after_archive_change/200000", "core/floor/200000", 1},
    {"GETNEXT whole walk, N=200000, an archive added before every call until "
     "N came (floor: the walk of 2N unchanged)",
     "core/getnext_walk_growing/200000", "core/getnext_walk/400000", 1},
    {"status first call, n=239", "status/first_call/239",
     "status/first_floor/239", 1},
    {"status first call, n=10000", "status/first_call/10000",
     "status/first_floor/10000", 1},
    {"status first call, n=1000000", "status/first_call/1000000",
     "status/first_floor/1000000", 1},
    {"status continuing call, n=239", "status/continue/239",
     "status/continue_floor/239", 1},
    {"status continuing call, n=10000", "status/continue/10000",
     "status/continue_floor/10000", 1},
    {"status continuing call, n=1000000", "status/continue/1000000",
     "status/continue_floor/1000000", 1},
};

}  // namespace

void TableReporter::ReportRuns(const std::vector<Run> &runs) {
    for (const Run &run : runs) {
        // A failed run has no usable time. Skipping it before results_ is touched keeps it from
        // creating an entry.
        if (run.error_occurred) continue;
        const bool median =
            run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        // Other aggregates, such as the mean or the standard deviation, would otherwise overwrite
        // the time per call.
        if (run.run_type == Run::RT_Aggregate && !median) continue;
        // Built from the name's parts, not the full printed name, so repetitions and their median
        // share one key. Several arguments stay joined by '/', as in
        // "core/getnext_walk_changing/16384/100".
        const std::string key =
            run.run_name.function_name + "/" + run.run_name.args;
        Result &r = results_[key];
        // Once a median is stored, plain runs no longer replace it, whichever arrives first.
        // Without a median, the last plain run stands.
        if (r.from_median && !median) continue;
        // The adjusted time is already per iteration, but in the run's own unit.
        r.seconds = run.GetAdjustedRealTime() * seconds_per_unit(run.time_unit);
        r.from_median = median;
        for (const auto &[name, counter] : run.counters)
            r.counters[name] = counter.value;
    }
    // The base class gets the full list, so errors and the aggregates skipped above still show on
    // the console.
    ConsoleReporter::ReportRuns(runs);
}

void TableReporter::Finalize() {
    ConsoleReporter::Finalize();
    printf("\n| case | time per call | floor | ratio |\n");
    printf("|---|---:|---:|---:|\n");
    for (const Row &row : kRows) {
        // find, unlike operator[], adds no empty entry for a case that was not run, so a filtered
        // run prints only the rows whose case and floor were both measured.
        auto c = results_.find(row.case_key);
        auto f = results_.find(row.floor_key);
        if (c == results_.end() || f == results_.end()) continue;
        // With a multiple of 1, a case of 3 us over a floor of 2 us prints the ratio 1.50.
        const double floor = f->second.seconds * row.floor_multiple;
        printf("| %s | %s | %s | %.2f |\n", row.label,
               format_time(c->second.seconds).c_str(),
               format_time(floor).c_str(), c->second.seconds / floor);
    }

    // This case is looked up apart from kRows because its result lies in its counters, not in a
    // time set against a floor.
    auto m = results_.find("status/first_call_memory/1000000");
    if (m != results_.end()) {
        // Non-const, since operator[] inserts a missing counter as 0, which then prints as "0
        // (0.00 MiB)".
        auto &k = m->second.counters;
        printf("\n| first status call, n=1000000 | bytes |\n|---|---:|\n");
        printf("| file size | %s |\n", format_bytes(k["file_bytes"]).c_str());
        // The budget is read from a counter, not computed here, so the formula in the label must
        // be kept in step with the benchmark that sets it. For n=1000000 the part beyond the file
        // is 4000000 + 65536 = 4065536 bytes.
        printf("| budget: file + 4n + 64 KiB | %s |\n",
               format_bytes(k["budget_bytes"]).c_str());
        printf("| peak heap (library's blocks, usable sizes) | %s |\n",
               format_bytes(k["peak_heap_bytes"]).c_str());
        printf("| peak resident growth (VmHWM) | %s |\n",
               format_bytes(k["peak_rss_bytes"]).c_str());
        printf("| peak heap / file size | %.3f |\n",
               k["peak_heap_bytes"] / k["file_bytes"]);
    }
    // When stdout is redirected it is usually fully buffered; flushing hands the tables over
    // before Finalize returns.
    fflush(stdout);
}

}  // namespace bench
