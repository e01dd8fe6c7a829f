#!/usr/bin/env bash
# The core reader's two goals, each side by side with its floor in one run,
# in the sandbox (fresh tmpfs over /tmp and /mnt):
#  - swmgmt core backtrace of a core in a 64 MiB archive (a real core of
#    the crashing programs with 64 MiB of random bytes after its end,
#    which no segment names, so that the archive cannot compress them
#    away) against tar -xzOf ARCHIVE > /dev/null (reading the archive is
#    the floor): time at most 1.5x, peak RSS at most the core's size +
#    64 MiB;
#  - swmgmt cores --group signature over 1,000 archives (copies of the
#    lab's real cores, each its own file) with a warm cache against swmgmt
#    cores: at most 2x.
# Each time is the median of RUNS runs (default 7) of the commands
# interleaved; peak RSS is /usr/bin/time's maximum resident size of one
# more run (of the command and the helper it starts: the helper is its
# child).  Prints a markdown table; exits 1 when a goal is not met.
#   bench/swmgmt_crash_bench.sh [BUILD]   (default build: its swmgmt and
#   the lab of its crash tests, tests/crash/lab, made by ctest -L crash)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${SYSMGRCMI_IN_SANDBOX:-}" != 1 ]; then
  exec scripts/sandbox.sh bash bench/swmgmt_crash_bench.sh "$@"
fi

build=${1:-build}
swmgmt=$build/tools/swmgmt/swmgmt
lab=$build/tests/crash/lab/host
runs=${RUNS:-7}
[ -x "$swmgmt" ] || { echo "no $swmgmt: build it first" >&2; exit 2; }
ls "$lab"/cores/*.tar.gz >/dev/null 2>&1 ||
  { echo "no cores in $lab: run ctest -L crash in $build first" >&2; exit 2; }

elapsed() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null
  t1=$(date +%s%N)
  echo "$(( t1 - t0 ))"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Peak resident size of one run (the largest of the process and its
# waited-for children), in bytes.
peak_rss() {
  /usr/bin/time -f '%M' -o /tmp/bench-rss "$@" >/dev/null
  echo $(( $(tail -n 1 /tmp/bench-rss) * 1024 ))
}

failed=0
mkdir -p /tmp/bench/big /tmp/bench/switch/cores
# The 64 MiB archive.
src=$(ls "$lab"/cores/core_0x102_fcdomain_log.*.tar.gz | head -n 1)
tar -xzf "$src" -C /tmp/bench/big
core=$(ls /tmp/bench/big/core.*)
head -c $((64 << 20)) /dev/urandom >>"$core"
big=/tmp/bench/core_0x102_fcdomain_log.4242.tar.gz
tar -czf "$big" -C /tmp/bench/big "$(basename "$core")"
core_bytes=$(stat -c %s "$core")
archive_bytes=$(stat -c %s "$big")
rm -rf /tmp/bench/big
bt=("$swmgmt" core backtrace --symbols "$lab/symbols" "$big")
"${bt[@]}" >/dev/null
: >/tmp/bench/tar; : >/tmp/bench/bt
for ((r = 0; r < runs; ++r)); do
  elapsed tar -xzOf "$big" >>/tmp/bench/tar
  elapsed "${bt[@]}" >>/tmp/bench/bt
done
t_tar=$(median </tmp/bench/tar); t_bt=$(median </tmp/bench/bt)
rss_bt=$(peak_rss "${bt[@]}")
rm -f "$big"

# 1,000 archives: the lab's small cores (fspf's overflow core is larger),
# copied round to 1,000 files.
mapfile -t small < <(ls "$lab"/cores/*.tar.gz | grep -v _fspf_)
for ((i = 0; i < 1000; ++i)); do
  a=${small[i % ${#small[@]}]}
  p=$(basename "$a" | sed -E 's/^core_0x102_(.*)_log\..*$/\1/')
  cp "$a" "/tmp/bench/switch/cores/core_0x102_${p}_log.$((10000 + i)).tar.gz"
done
printf 'directory 6 cores\nentity-map 22 16\n' >/tmp/bench/switch/switch.conf
sw=(env SWMGMT_SWITCH=/tmp/bench/switch/switch.conf "$swmgmt")
cache=/tmp/bench/signatures
t0=$(date +%s%N)
"${sw[@]}" cores --group signature --cache "$cache" --symbols "$lab/symbols" >/dev/null
cold=$(( $(date +%s%N) - t0 ))
[ "$("${sw[@]}" --json cores | grep -c '"path": "/')" -eq 1000 ] ||
  { echo "swmgmt cores did not list the 1,000 archives" >&2; exit 1; }
: >/tmp/bench/cores; : >/tmp/bench/group
for ((r = 0; r < runs; ++r)); do
  elapsed "${sw[@]}" cores >>/tmp/bench/cores
  elapsed "${sw[@]}" cores --group signature --cache "$cache" --symbols "$lab/symbols" >>/tmp/bench/group
done
t_cores=$(median </tmp/bench/cores); t_group=$(median </tmp/bench/group)

echo "| case | floor | time | ratio (goal) | peak RSS (goal) |"
echo "|---|---:|---:|---:|---:|"
awk -v a="$archive_bytes" -v c="$core_bytes" -v f="$t_tar" -v t="$t_bt" -v r="$rss_bt" 'BEGIN {
  printf "| core backtrace, core of %.1f MiB in an archive of %.1f MiB | tar -xzOf: %.0f ms | %.0f ms | %.2f (<= 1.5) | %.1f MiB (<= %.1f) |\n",
    c / 1048576, a / 1048576, f / 1e6, t / 1e6, t / f, r / 1048576, (c + 67108864) / 1048576 }'
awk -v f="$t_cores" -v t="$t_group" -v cold="$cold" 'BEGIN {
  printf "| cores --group signature, 1,000 archives, warm cache (cold: %.1f s) | cores: %.1f ms | %.1f ms | %.2f (<= 2) | |\n",
    cold / 1e9, f / 1e6, t / 1e6, t / f }'
awk -v f="$t_tar" -v t="$t_bt" -v r="$rss_bt" -v c="$core_bytes" -v cf="$t_cores" -v ct="$t_group" \
  'BEGIN { exit !(t <= 1.5 * f && r <= c + 67108864 && ct <= 2 * cf) }' || failed=1
rm -rf /tmp/bench
exit "$failed"
