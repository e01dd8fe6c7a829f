#!/usr/bin/env bash
# Builds the front end (swmgmt, write-fabric-status and the two libraries
# they link) and runs every swmgmt command on the sample switch, with each
# command's exit status, in a private sandbox (scripts/sandbox.sh) that
# never touches the host's /tmp or /mnt.  The flavour (scripts/flavour.sh)
# is default unless given: m32 or ppc show the same answers from a 32-bit
# or a big-endian build.  Fails when a command exits with another status
# than the one the sample switch gives it.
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

# core info, core extract and core dump are there when the build found
# libarchive for its target (not in the m32 and ppc flavours): without them
# the words are bad arguments of `core`.
if grep -qx 'SWMGMT_LIBARCHIVE_LINKS:INTERNAL=1' "$build/CMakeCache.txt"; then
  archives=0
else
  archives=2
fi
# core backtrace is there when the core reader (libdw, libdebuginfod) links
# for the target too (the host build); cores --group signature is in every
# build, and says in the 32-bit ones that they have no core reader.
if [ "$archives" = 0 ] &&
   grep -qx 'CRASH_LIBDW_LINKS:INTERNAL=1' "$build/CMakeCache.txt"; then
  backtrace=0
else
  backtrace=2
fi

# run EXPECTED ARGS...: the command, then its exit status (0 answered, 1
# failed, 2 bad arguments, 3 no such archive, 4 several archives, 5 answered
# in part, 6 the answer could not be written).  A status other than the
# expected one fails the demo once every command has run.
unexpected=()
run() {
  local expected=$1
  shift
  printf '\n$ swmgmt %s\n' "$*"
  local status=0
  "$build/run-target" "$build/tools/swmgmt/swmgmt" \
    --switch /tmp/switch/switch.conf "$@" || status=$?
  printf '[exit status %d]\n' "$status"
  [ "$status" -eq "$expected" ] ||
    unexpected+=("swmgmt $*: exit status $status, not $expected")
}

echo "The sample switch (examples/switch), local WWN $local_wwn"
run 0 --version
run 0 dir 6
run 0 dir 8
run 0 supervisor
run 0 switchover 1 0
run 0 cores
run 0 cores --module 2
run 0 cores --sort=time -r --no-legend
run 0 cores -1
run 0 cores fspf -n 1
run 0 cores -S 2026-12-01 -U "2026-12-20 12:00 UTC"
run 0 core 1 fcdomain 2
run 3 core 1 fcdom 1
run 0 core-path core://5/7012
run 2 core-path core://5/
run 2 core-path http://5/7012
run "$archives" core info core://5/7012
run "$archives" core extract core://5/7012 --output /tmp/extracted
run "$archives" core dump core://5/7012 --output /tmp/core.7012
run "$backtrace" core backtrace --symbols /tmp/switch/symbols core://1/4127
run 0 cores --group signature --symbols /tmp/switch/symbols --cache /tmp/signatures
run 0 fabric-status --local-wwn "$local_wwn"
run 0 --json fabric-status --local-wwn "$local_wwn"
run 0 --json core 2 fspf 1
run 0 --json=short core 2 fspf 1

if [ ${#unexpected[@]} -gt 0 ]; then
  printf 'demo: %s\n' "${unexpected[@]}" >&2
  exit 1
fi
