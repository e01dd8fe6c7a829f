#!/usr/bin/env bash
# Configures and builds BUILD for a demo that serves the subagent, saying on
# standard error, as NAME, what it does and how far the build is; fails
# when the subagent is not built.
#   usage: build-for-demo.sh NAME BUILD
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: build-for-demo.sh NAME BUILD}
build=${2:?usage: build-for-demo.sh NAME BUILD}

say() { echo "$name: $*" >&2; }

source scripts/ccache.sh
say "configuring $build (cmake)"
cmake -S . -B "$build" -G Ninja "${ccache_launcher[@]}" >/dev/null
say "building $build: the library, the simulated platform, the tools and the tests"
# Ninja's "[n/N]" lines become a line every tenth of the way; anything else
# it prints (a compiler's error) is shown as it is.
cmake --build "$build" | awk -v name="$name" '
  match($0, /^\[[0-9]+\/[0-9]+\]/) {
    split(substr($0, 2, RLENGTH - 2), n, "/")
    step = int(10 * n[1] / n[2])
    if (step > shown) { shown = step; printf "%s:   built %d of %d\n", name, n[1], n[2] > "/dev/stderr" }
    next
  }
  /^ninja: no work to do/ { print name ":   up to date" > "/dev/stderr"; next }
  { print > "/dev/stderr" }'
[ -x "$build/tools/agentx/swmgmt-agentx" ] || {
  echo "$name: swmgmt-agentx is not built (scripts/install-deps.sh installs Net-SNMP)" >&2
  exit 1
}
