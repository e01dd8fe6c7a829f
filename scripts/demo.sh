#!/usr/bin/env bash
# Builds everything and runs every swmgmt command on the sample switch, in a
# private sandbox (scripts/sandbox.sh) that never touches the host's /tmp or
# /mnt.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build

if [ "${SYSMGRCMI_IN_SANDBOX:-}" != 1 ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" >/dev/null
  exec bash scripts/sandbox.sh bash scripts/demo.sh "$@"
fi

bash scripts/stage-sample-switch.sh "$build"
local_wwn=20:00:00:0d:ec:a0:00:30

run() {
  printf '\n$ swmgmt %s\n' "$*"
  "$build/tools/swmgmt/swmgmt" --switch /tmp/switch/switch.conf "$@" || true
}

echo "The sample switch (examples/switch), local WWN $local_wwn"
run dir 6
run dir 8
run supervisor
run switchover 1 0
run cores
run cores --module 2
run core 1 fcdomain 2
run core-path core://5/7012
run core-path http://5/7012
run fabric-status --local-wwn "$local_wwn"
run --json fabric-status --local-wwn "$local_wwn"
run --json core 2 fspf 1
