#!/usr/bin/env bash
# swmgmt cores and swmgmt --json cores against find on the same directory of
# N empty archives on eight modules (N = 4,000, 40,000 and 100,000 unless
# given), in the sandbox (fresh tmpfs over /tmp and /mnt).  The directory is
# left alone for 2.1 s first, so that the library may reuse its listing.
# Each time is the median of RUNS runs (default 7) of the three commands
# interleaved; peak RSS is /usr/bin/time's maximum resident size of one
# more run, set against the bytes of the archives' names, whole and as its
# growth over the same command on an empty core directory (the program's
# own floor: its libraries mapped and touched).  Prints two markdown
# tables, times and memory; exits 1 when a goal (time <= 3x find, RSS
# growth <= 10x the names) is not met.
#   bench/swmgmt_cores_bench.sh [SWMGMT] [N...]   (default build/tools/swmgmt/swmgmt)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${SYSMGRCMI_IN_SANDBOX:-}" != 1 ]; then
  exec scripts/sandbox.sh bash bench/swmgmt_cores_bench.sh "$@"
fi

swmgmt=${1:-build/tools/swmgmt/swmgmt}
[ $# -gt 0 ] && shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(4000 40000 100000)
runs=${RUNS:-7}
[ -x "$swmgmt" ] || { echo "no $swmgmt: build it first" >&2; exit 2; }

# Wall time of one run of a command in seconds, its output thrown away.
elapsed() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null
  t1=$(date +%s%N)
  echo "$(( t1 - t0 ))"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Peak resident size of one run, in bytes.
peak_rss() {
  /usr/bin/time -f '%M' -o /tmp/bench-rss "$@" >/dev/null
  echo $(( $(tail -n 1 /tmp/bench-rss) * 1024 ))
}

# The same commands on an empty core directory: the floor the growth is
# measured from.
mkdir -p /tmp/bench-empty/cores
printf 'directory 6 %s\n' /tmp/bench-empty/cores >/tmp/bench-empty/switch.conf
empty=(env SWMGMT_SWITCH=/tmp/bench-empty/switch.conf "$swmgmt")
floor_t=$(peak_rss "${empty[@]}" cores); floor_j=$(peak_rss "${empty[@]}" --json cores)
rm -rf /tmp/bench-empty

failed=0
times="| N | names (bytes) | find | swmgmt cores | ratio | swmgmt --json cores | ratio |
|---:|---:|---:|---:|---:|---:|---:|"
memory="| N | names (bytes) | command | peak RSS | / names | growth over an empty directory | / names |
|---:|---:|---|---:|---:|---:|---:|"
for n in "${sizes[@]}"; do
  dir=/tmp/bench/cores-$n
  rm -rf /tmp/bench
  mkdir -p "$dir"
  # Eight modules, a dozen processes each, pids from 1000 up.
  (cd "$dir" && awk -v n="$n" 'BEGIN {
     for (i = 0; i < n; ++i)
       printf "core_0x%x02_proc%d_log.%d.tar.gz\n", i % 8 + 1, int(i / 8) % 12, 1000 + i
   }' | xargs touch -d '2026-11-05 06:30:00Z')
  names=$(find "$dir" -name 'core_*' -printf '%f' | wc -c)
  printf 'directory 6 %s\n' "$dir" >/tmp/bench/switch.conf
  sleep 2.1
  sw=(env SWMGMT_SWITCH=/tmp/bench/switch.conf "$swmgmt")
  [ "$("${sw[@]}" --json cores | grep -c '"path": "/')" -eq "$n" ] ||
    { echo "swmgmt cores did not list every archive with its path at N=$n" >&2; exit 1; }
  : >/tmp/bench/find; : >/tmp/bench/table; : >/tmp/bench/json
  for ((r = 0; r < runs; ++r)); do
    elapsed find "$dir" -name 'core_*' -printf '%f %T@\n' >>/tmp/bench/find
    elapsed "${sw[@]}" cores >>/tmp/bench/table
    elapsed "${sw[@]}" --json cores >>/tmp/bench/json
  done
  f=$(median </tmp/bench/find); t=$(median </tmp/bench/table); j=$(median </tmp/bench/json)
  rt=$(peak_rss "${sw[@]}" cores); rj=$(peak_rss "${sw[@]}" --json cores)
  times+=$'\n'$(awk -v n="$n" -v b="$names" -v f="$f" -v t="$t" -v j="$j" 'BEGIN {
    printf "| %d | %d | %.1f ms | %.1f ms | %.2f | %.1f ms | %.2f |",
      n, b, f / 1e6, t / 1e6, t / f, j / 1e6, j / f
  }')
  for c in "cores $rt $floor_t" "--json_cores $rj $floor_j"; do
    set -- $c
    memory+=$'\n'$(awk -v n="$n" -v b="$names" -v c="${1/_/ }" -v r="$2" -v e="$3" 'BEGIN {
      printf "| %d | %d | swmgmt %s | %.1f MiB | %.1f | %.1f MiB | %.1f |",
        n, b, c, r / 1048576, r / b, (r - e) / 1048576, (r - e) / b
    }')
  done
  awk -v f="$f" -v t="$t" -v j="$j" -v rt="$((rt - floor_t))" -v rj="$((rj - floor_j))" -v b="$names" \
    'BEGIN { exit !(t <= 3 * f && j <= 3 * f && rt <= 10 * b && rj <= 10 * b) }' || failed=1
done
awk -v t="$floor_t" -v j="$floor_j" 'BEGIN {
  printf "empty core directory: peak RSS %.1f MiB (cores), %.1f MiB (--json cores)\n\n",
    t / 1048576, j / 1048576 }'
echo "$times"
echo
echo "$memory"
rm -rf /tmp/bench
exit "$failed"
