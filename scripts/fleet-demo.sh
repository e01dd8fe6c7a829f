#!/usr/bin/env bash
# Builds, then in a fresh network namespace and the sandbox starts twenty
# simulated switches (each in network and mount namespaces of its own on
# one bridge, with a snmpd and swmgmt-agentx: tests/prometheus/fleet.py),
# Debian's SNMP exporter and Prometheus with contrib/prometheus's files
# scraping them every 5 s, prints the fleet's table from Prometheus's HTTP
# API (switch, archives, newest crash, failed copies, redundancy) and stops
# everything.  Each step is announced on standard error ("fleet-demo:
# ..."); standard output holds the table alone.
#   usage: fleet-demo.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

say() { echo "fleet-demo: $*" >&2; }
find_tool() {
  command -v "$1" || { say "$1 is missing: run scripts/install-deps.sh"; exit 1; }
}

if [ "${SYSMGRCMI_IN_SANDBOX:-}" != 1 ]; then
  find_tool prometheus >/dev/null
  find_tool prometheus-snmp-exporter >/dev/null
  bash scripts/build-for-demo.sh fleet-demo "$build"
  say "entering a private network namespace and the sandbox"
  exec bash scripts/netns.sh bash scripts/fleet-demo.sh "$build"
fi
exec python3 tests/prometheus/fleet.py demo --build "$build" --source . \
  --exporter "$(find_tool prometheus-snmp-exporter)" \
  --prometheus "$(find_tool prometheus)"
