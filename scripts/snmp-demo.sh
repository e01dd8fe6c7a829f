#!/usr/bin/env bash
# Builds, then in a fresh network namespace and the sandbox stages the sample
# switch, starts a private snmpd (127.0.0.1 only, AgentX on a unix socket in
# a temporary folder) and swmgmt-agentx on it, prints snmptable of the core
# archive table and of the fabric copy status table and snmpget of the
# supervisor scalars, and stops both.  Each step is announced on standard
# error ("snmp-demo: ..."), the build with how far it is; standard output
# holds the transcript alone.
#   usage: snmp-demo.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

say() { echo "snmp-demo: $*" >&2; }

if [ "${SYSMGRCMI_IN_SANDBOX:-}" != 1 ]; then
  bash scripts/build-for-demo.sh snmp-demo "$build"
  say "entering a private network namespace and the sandbox"
  exec bash scripts/netns.sh bash scripts/snmp-demo.sh "$build"
fi
exec python3 tests/agentx/snmp_lab.py demo --build "$build" --source .
