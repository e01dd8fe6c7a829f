#!/usr/bin/env bash
# swmgmt core dump against GNU tar taking the same member out of the same
# archive (tar -xzOf, gzip in a process of its own), to /dev/null: a core of
# S MiB (S = 64 and 256 unless given) of random bytes as base64 text, which
# gzip deflates as it does a core, in a tar.gz beside a small log, in the sandbox (fresh tmpfs over /tmp and /mnt).  Each time is
# the median of RUNS runs (default 5) of the two, interleaved; peak RSS is
# /usr/bin/time's maximum resident size of one more run of each.  The core
# written must be the member byte for byte.  Prints a markdown table; exits
# 1 when swmgmt takes more than twice tar's time or its peak RSS grows with
# the core (the goal: the core streamed, never held, its RSS under 32 MiB
# whatever its size).
#   bench/swmgmt_dump_bench.sh [SWMGMT] [S...]   (default build/tools/swmgmt/swmgmt)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${SYSMGRCMI_IN_SANDBOX:-}" != 1 ]; then
  exec scripts/sandbox.sh bash bench/swmgmt_dump_bench.sh "$@"
fi

swmgmt=${1:-build/tools/swmgmt/swmgmt}
[ $# -gt 0 ] && shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(64 256)
runs=${RUNS:-5}
[ -x "$swmgmt" ] || { echo "no $swmgmt: build it first" >&2; exit 2; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Wall time of one run of a command in nanoseconds, its output thrown away.
elapsed() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo "$(( t1 - t0 ))"
}

# Peak resident size of one run, in KiB.
peak() {
  /usr/bin/time -f %M -o /tmp/bench/peak "$@" >/dev/null 2>&1
  cat /tmp/bench/peak
}

mkdir -p /tmp/bench/cores
echo "directory 6 /tmp/bench/cores" >/tmp/bench/switch.conf
failed=0
table="| core | archive | tar -xzOf | swmgmt core dump | ratio | tar peak RSS | swmgmt peak RSS |
|---:|---:|---:|---:|---:|---:|---:|"
for s in "${sizes[@]}"; do
  work=/tmp/bench/work
  rm -rf "$work" && mkdir -p "$work"
  # Random bytes as base64 text: gzip deflates it (to about 3/4), as it
  # does a core, where random bytes would be stored as they are.
  head -c $((s * 3 << 18)) /dev/urandom | base64 -w 76 >"$work/core.4242"
  echo "a log line" >"$work/port_mgr.log"
  archive=/tmp/bench/cores/core_0x102_port_mgr_log.4242.tar.gz
  tar -C "$work" -czf "$archive" port_mgr.log core.4242
  core_bytes=$(stat -c %s "$work/core.4242")
  want=$(sha256sum <"$work/core.4242")
  rm -f "$work/core.4242"
  got=$("$swmgmt" --switch /tmp/bench/switch.conf core dump "$archive" | sha256sum)
  [ "$got" = "$want" ] || { echo "core dump wrote another core at $s MiB" >&2; exit 1; }
  tar_times=() dump_times=()
  for ((r = 0; r < runs; ++r)); do
    if ((r % 2 == 0)); then
      tar_times+=("$(elapsed tar -xzOf "$archive" core.4242)")
      dump_times+=("$(elapsed "$swmgmt" --switch /tmp/bench/switch.conf core dump "$archive")")
    else
      dump_times+=("$(elapsed "$swmgmt" --switch /tmp/bench/switch.conf core dump "$archive")")
      tar_times+=("$(elapsed tar -xzOf "$archive" core.4242)")
    fi
  done
  t_tar=$(printf '%s\n' "${tar_times[@]}" | median)
  t_dump=$(printf '%s\n' "${dump_times[@]}" | median)
  m_tar=$(peak tar -xzOf "$archive" core.4242)
  m_dump=$(peak "$swmgmt" --switch /tmp/bench/switch.conf core dump "$archive")
  ratio=$(awk -v a="$t_dump" -v b="$t_tar" 'BEGIN { printf "%.2f", a / b }')
  bytes=$(stat -c %s "$archive")
  table+="
| $((core_bytes >> 20)) MiB | $((bytes >> 20)) MiB | $(awk -v t="$t_tar" 'BEGIN { printf "%.3f s", t / 1e9 }') | $(awk -v t="$t_dump" 'BEGIN { printf "%.3f s", t / 1e9 }') | $ratio | $((m_tar >> 10)) MiB | $((m_dump >> 10)) MiB |"
  awk -v r="$ratio" 'BEGIN { exit !(r > 2) }' && failed=1
  [ "$m_dump" -gt $((32 << 10)) ] && failed=1
done
printf '%s\n' "$table"
exit "$failed"
