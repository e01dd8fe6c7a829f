#!/usr/bin/env bash
# Configures a Release build with the benchmarks, builds it, runs every
# benchmark in the sandbox (fresh tmpfs over /tmp and /mnt) and prints the
# table: case, time per call, floor, ratio.  Each case is repeated and its
# median is the table's figure.  Extra arguments go to the benchmark binary
# (e.g. --benchmark_filter=core/).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSYSMGRCMI_BENCHMARKS=ON -DSYSMGRCMI_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
exec "$build/bench/sysmgrcmi_bench" --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_color=false \
  --benchmark_out="$build/bench.json" --benchmark_out_format=json "$@"
