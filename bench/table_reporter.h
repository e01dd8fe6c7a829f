// A console reporter that also keeps each benchmark's time per call and,
// when the run is over, prints the summary table: case, time per call, its
// floor, and the ratio of the two.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override;
    void Finalize() override;

private:
    struct Result {
        double seconds = 0;  // per call; the median when repeated
        bool from_median = false;
        std::map<std::string, double> counters;
    };
    // Keyed by "family/argument", e.g. "core/getnext_first/1024".
    std::map<std::string, Result> results_;
};

}  // namespace bench
