#!/usr/bin/env bash
# swmgmt cores prune --keep-last 1 against rm removing the same files, on N
# archives of 96 processes (eight modules, a dozen processes each; N =
# 4,000 and 40,000 unless given), in the sandbox (fresh
# tmpfs over /tmp and /mnt).  Each run lays the directory out anew and
# leaves it alone for 2.1 s (prune keeps what changed within 2 s), then
# times one command; each time is the median of RUNS runs (default 5) of
# the two, interleaved.  Each run of prune must leave exactly the newest
# archive of every process.  Prints a markdown table; exits 1 when prune
# takes more than 4 times rm (the goal: per removal, the check, the move
# aside and the check through the descriptor, and the line on stderr, over
# rm's status and unlink).
#   bench/swmgmt_prune_bench.sh [SWMGMT] [N...]   (default build/tools/swmgmt/swmgmt)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${SYSMGRCMI_IN_SANDBOX:-}" != 1 ]; then
  exec scripts/sandbox.sh bash bench/swmgmt_prune_bench.sh "$@"
fi

swmgmt=${1:-build/tools/swmgmt/swmgmt}
[ $# -gt 0 ] && shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(4000 40000)
runs=${RUNS:-5}
[ -x "$swmgmt" ] || { echo "no $swmgmt: build it first" >&2; exit 2; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Lays out n empty archives in dir, taken at 2026-11-05T06:30:00Z but for
# the last 96, one of each process, taken a second later; writes the names
# of the others (those prune removes) to the list.
lay() {
  local n=$1 dir=$2 list=$3
  rm -rf "$dir"
  mkdir -p "$dir"
  awk -v n="$n" 'BEGIN {
    for (i = 0; i < n; ++i)
      printf "core_0x%x02_proc%d_log.%d.tar.gz\n", i % 8 + 1, int(i / 8) % 12, 1000 + i
  }' >/tmp/bench/names
  head -n $((n - 96)) /tmp/bench/names >"$list"
  (cd "$dir" && xargs touch -d '@1793860200' </tmp/bench/names &&
     tail -n 96 /tmp/bench/names | xargs touch -d '@1793860201')
  sleep 2.1
}

# Wall time of one run of a command in nanoseconds, its output thrown away.
elapsed() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  echo "$(( t1 - t0 ))"
}

failed=0
table="| N | removed | rm | swmgmt cores prune | ratio | per removal |
|---:|---:|---:|---:|---:|---:|"
for n in "${sizes[@]}"; do
  dir=/tmp/bench/cores
  list=/tmp/bench/list
  mkdir -p /tmp/bench
  printf 'directory 6 %s\n' "$dir" >/tmp/bench/switch.conf
  sw=(env SWMGMT_SWITCH=/tmp/bench/switch.conf "$swmgmt")
  : >/tmp/bench/rm; : >/tmp/bench/prune
  for ((r = 0; r < runs; ++r)); do
    lay "$n" "$dir" "$list"
    (cd "$dir" && elapsed xargs -a "$list" rm -f) >>/tmp/bench/rm
    lay "$n" "$dir" "$list"
    elapsed "${sw[@]}" cores prune --keep-last 1 >>/tmp/bench/prune
    left=$(find "$dir" -mindepth 1 | wc -l)
    [ "$left" -eq 96 ] ||
      { echo "prune left $left names, not 96, at N=$n" >&2; exit 1; }
  done
  f=$(median </tmp/bench/rm); p=$(median </tmp/bench/prune)
  removed=$((n - 96))
  table+=$'\n'$(awk -v n="$n" -v k="$removed" -v f="$f" -v p="$p" 'BEGIN {
    printf "| %d | %d | %.1f ms | %.1f ms | %.2f | %.1f us |",
      n, k, f / 1e6, p / 1e6, p / f, p / k / 1e3
  }')
  awk -v f="$f" -v p="$p" 'BEGIN { exit !(p <= 4 * f) }' || failed=1
done
echo "$table"
rm -rf /tmp/bench
exit "$failed"
