#!/usr/bin/env bash
# The exporter's scrapes of the subagent (bench/fleet_bench.py): one switch
# at 1,000 archives and at 10,000 fabric records, and a fleet of twenty at
# once, against the same scrapes of the subagent's static copies, in a fresh
# network namespace and the sandbox, on a Release build with the benchmarks
# (the static copies are built only there).
#   usage: bench/fleet_bench.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}

if [ "${SYSMGRCMI_IN_SANDBOX:-}" != 1 ]; then
  command -v prometheus-snmp-exporter >/dev/null ||
    { echo "fleet_bench: prometheus-snmp-exporter is missing: run scripts/install-deps.sh" >&2; exit 1; }
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSYSMGRCMI_BENCHMARKS=ON >/dev/null
  cmake --build "$build" --target swmgmt-agentx write-fabric-status >/dev/null
  exec bash scripts/netns.sh bash bench/fleet_bench.sh "$build"
fi
exec python3 bench/fleet_bench.py --build "$build" --source . \
  --exporter "$(command -v prometheus-snmp-exporter)"
