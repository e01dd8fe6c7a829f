#!/usr/bin/env bash
# Builds, then in a fresh network namespace and the sandbox stages the sample
# switch, starts a private snmpd (127.0.0.1 only, AgentX on a unix socket in
# a temporary folder) and swmgmt-agentx on it, prints snmptable of the core
# archive table and of the fabric copy status table and snmpget of the
# supervisor scalars, and stops both.
#   usage: snmp-demo.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if [ "${SYSMGRCMI_IN_SANDBOX:-}" != 1 ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" >/dev/null
  [ -x "$build/tools/agentx/swmgmt-agentx" ] || {
    echo "snmp-demo: swmgmt-agentx is not built (scripts/install-deps.sh installs Net-SNMP)" >&2
    exit 1
  }
  exec bash scripts/netns.sh bash scripts/snmp-demo.sh "$build"
fi
exec python3 tests/snmp/snmp_lab.py demo --build "$build" --source .
