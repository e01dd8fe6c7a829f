#!/usr/bin/env bash
# Builds the front end (swmgmt, write-fabric-status and the two libraries
# they link) and runs every swmgmt command on the sample switch, with each
# command's exit status, in a private sandbox (scripts/sandbox.sh) that
# never touches the host's /tmp or /mnt.  The flavour (scripts/flavour.sh)
# is default unless given: m32 or ppc show the same answers from a 32-bit
# or a big-endian build.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-default}
if ! source scripts/flavour.sh; then
  echo "usage: $0 [default|m32|sanitize|ppc]" >&2
  exit 2
fi

if [ "${SYSMGRCMI_IN_SANDBOX:-}" != 1 ]; then
  echo "Building swmgmt and write-fabric-status with libsysmgrcmi and libsysmgrcmi_sim in $build/"
  cmake -S . -B "$build" "${cmake_args[@]}" >/dev/null
  cmake --build "$build" --target swmgmt write-fabric-status
  exec bash scripts/sandbox.sh bash scripts/demo.sh "$@"
fi

bash scripts/stage-sample-switch.sh "$build"
local_wwn=20:00:00:0d:ec:a0:00:30

# Each command, then its exit status (0 answered, 1 failed, 2 bad
# arguments, 3 no such archive, 4 several archives, 5 answered in part, 6
# the answer could not be written).
run() {
  printf '\n$ swmgmt %s\n' "$*"
  local status=0
  "$build/run-target" "$build/tools/swmgmt/swmgmt" \
    --switch /tmp/switch/switch.conf "$@" || status=$?
  printf '[exit status %d]\n' "$status"
}

echo "The sample switch (examples/switch), local WWN $local_wwn"
run --version
run dir 6
run dir 8
run supervisor
run switchover 1 0
run cores
run cores --module 2
run cores --sort=time -r --no-legend
run cores -1
run core 1 fcdomain 2
run core 1 fcdom 1
run core-path core://5/7012
run core-path core://5/
run core-path http://5/7012
run core info core://5/7012
run core extract core://5/7012 --output /tmp/extracted
run fabric-status --local-wwn "$local_wwn"
run --json fabric-status --local-wwn "$local_wwn"
run --json core 2 fspf 1
