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
  bash scripts/build-for-demo.sh events-demo "$build"
  command -v snmptrapd >/dev/null || [ -x /usr/sbin/snmptrapd ] || {
    echo "events-demo: snmptrapd is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
  say "entering a private network namespace and the sandbox"
  exec bash scripts/netns.sh bash scripts/events-demo.sh "$build"
fi
exec python3 tests/agentx/events_demo.py --build "$build" --source .
