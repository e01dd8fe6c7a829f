#!/usr/bin/env bash
# The SNMP benchmark (bench/snmp_bench.py): snmpbulkwalk of the subagent's
# core archive table over 1,000 to 16,000 archives and of its fabric copy
# status table over 10,000 switches against in-memory copies served by the
# same framework, and of the module in snmpd against snmpd's own
# hrSWRunTable and the subagent, in a fresh network namespace and the
# sandbox, on a Release build with the benchmarks (the static copies are
# built only there).
#   usage: snmp-bench.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}

if [ "${SYSMGRCMI_IN_SANDBOX:-}" != 1 ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSYSMGRCMI_BENCHMARKS=ON >/dev/null
  cmake --build "$build" --target swmgmt-agentx swmgmt-module write-fabric-status swmgmt >/dev/null
  exec bash scripts/netns.sh bash scripts/snmp-bench.sh "$build"
fi
exec python3 bench/snmp_bench.py --build "$build" --source .
