#!/usr/bin/env bash
# Builds, then in a fresh network namespace and the sandbox stages the sample
# switch, starts snmptrapd, a private snmpd whose trap sinks (v2c and v3)
# point at it and swmgmt-agentx on it, drops a core archive and removes it,
# prints the notifications snmptrapd logged, and stops all three.  Each step
# is announced on standard error ("events-demo: ..."), the build with how far
# it is; standard output holds the transcript alone.
#   usage: events-demo.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

say() { echo "events-demo: $*" >&2; }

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
      if (step > shown) { shown = step; printf "events-demo:   built %d of %d\n", n[1], n[2] > "/dev/stderr" }
      next
    }
    /^ninja: no work to do/ { print "events-demo:   up to date" > "/dev/stderr"; next }
    { print > "/dev/stderr" }'
  [ -x "$build/tools/agentx/swmgmt-agentx" ] || {
    echo "events-demo: swmgmt-agentx is not built (scripts/install-deps.sh installs Net-SNMP)" >&2
    exit 1
  }
  command -v snmptrapd >/dev/null || [ -x /usr/sbin/snmptrapd ] || {
    echo "events-demo: snmptrapd is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
  say "entering a private network namespace and the sandbox"
  exec bash scripts/netns.sh bash scripts/events-demo.sh "$build"
fi
exec python3 tests/snmp/events_demo.py --build "$build" --source .
