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
  say "configuring $build (cmake)"
  cmake -S . -B "$build" -G Ninja >/dev/null
  say "building $build: the library, the simulated platform, the tools and the tests"
  # Ninja's "[n/N]" lines become a line every tenth of the way; anything
  # else it prints (a compiler's error) is shown as it is.
  cmake --build "$build" | awk '
    match($0, /^\[[0-9]+\/[0-9]+\]/) {
      split(substr($0, 2, RLENGTH - 2), n, "/")
      step = int(10 * n[1] / n[2])
      if (step > shown) { shown = step; printf "snmp-demo:   built %d of %d\n", n[1], n[2] > "/dev/stderr" }
      next
    }
    /^ninja: no work to do/ { print "snmp-demo:   up to date" > "/dev/stderr"; next }
    { print > "/dev/stderr" }'
  [ -x "$build/tools/agentx/swmgmt-agentx" ] || {
    echo "snmp-demo: swmgmt-agentx is not built (scripts/install-deps.sh installs Net-SNMP)" >&2
    exit 1
  }
  say "entering a private network namespace and the sandbox"
  exec bash scripts/netns.sh bash scripts/snmp-demo.sh "$build"
fi
exec python3 tests/snmp/snmp_lab.py demo --build "$build" --source .
