#!/usr/bin/env bash
# Builds and runs the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/:
#   build                      configure and build the targets
#   regress [SECONDS]          run every target at once for SECONDS (30) on a
#                              copy of its committed corpus; fails when any
#                              target finds a fault
# The core reader's target (core_reader_fuzzer, where libdw is found) also
# takes real cores as seeds: the crashing programs of tests/crash/programs
# built here and their cores made at the moment of their faults
# (scripts/make-crash-cores.sh, gdb).
#   run TARGET SECONDS [N]     build, then fuzz TARGET with N workers (4) for
#                              SECONDS each, into build-fuzz/corpus/TARGET
# Each target enters a private mount namespace with fresh /tmp and /mnt, so
# corpora, logs and artifacts all live under build-fuzz/, never in /tmp.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-fuzz
source scripts/ccache.sh
targets=(status_walk_fuzzer archive_names_fuzzer core_dir_fuzzer uri_fuzzer)

configure_and_build() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DSYSMGRCMI_FUZZ=ON -DSYSMGRCMI_BUILD_TESTS=OFF -DSYSMGRCMI_WERROR=ON \
    "${ccache_launcher[@]}"
  cmake --build "$build" --target fuzzers
  [ ! -x "$build/fuzz/core_reader_fuzzer" ] || targets+=(core_reader_fuzzer)
}

# real_cores DIR: the crashing programs' cores, raw (the archives' core.PID)
# and one archive as it is, into DIR.  The programs are built with the
# host's compiler alone: no sanitizer or coverage takes their faults over.
real_cores() {
  local dir=$1 lab=$build/crash-lab
  cmake -S tests/crash/programs -B "$build/crash-programs" -G Ninja \
    -DCMAKE_BUILD_TYPE= >/dev/null
  cmake --build "$build/crash-programs" >/dev/null
  TMPDIR=$build bash scripts/make-crash-cores.sh "$build/crash-programs" \
    "$lab" fcdomain zone snmpd >/dev/null
  for a in "$lab"/cores/*.tar.gz; do
    tar -xzOf "$a" >"$dir/real-$(basename "$a" .tar.gz)"
  done
  cp "$(ls "$lab"/cores/*fcdomain*.tar.gz | head -1)" "$dir/real-archive.tar.gz"
}

# fuzz TARGET SECONDS CORPUS-DIR LOG [libFuzzer arguments]
fuzz() {
  local target=$1 seconds=$2 corpus=$3 log=$4
  shift 4
  mkdir -p "$build/artifacts/$target"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=25 \
    -print_final_stats=1 -dict="$root/fuzz/$target.dict" \
    -artifact_prefix="$build/artifacts/$target/" "$@" "$corpus" >"$log" 2>&1
}

case "${1:-}" in
  build)
    configure_and_build ;;
  regress)
    seconds=${2:-30}
    configure_and_build
    rm -rf "$build/regress"
    pids=()
    for t in "${targets[@]}"; do
      mkdir -p "$build/regress/$t"
      cp -r "$root/fuzz/corpus/$t" "$build/regress/$t/corpus"
      [ "$t" != core_reader_fuzzer ] || real_cores "$build/regress/$t/corpus"
      fuzz "$t" "$seconds" "$build/regress/$t/corpus" "$build/regress/$t.log" &
      pids+=($!)
    done
    failed=0
    for i in "${!targets[@]}"; do
      t=${targets[$i]}
      if wait "${pids[$i]}"; then
        echo "fuzz regression: $t: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$build/regress/$t.log")"
      else
        echo "fuzz regression: $t FAILED (log: $build/regress/$t.log)" >&2
        tail -n 40 "$build/regress/$t.log" >&2
        failed=1
      fi
    done
    exit $failed ;;
  run)
    target=${2:?target} seconds=${3:?seconds} workers=${4:-4}
    configure_and_build
    mkdir -p "$build/corpus/$target" "$build/logs/$target"
    cp -rn "$root/fuzz/corpus/$target/." "$build/corpus/$target/"
    [ "$target" != core_reader_fuzzer ] || real_cores "$build/corpus/$target"
    cd "$build/logs/$target"
    fuzz "$target" "$seconds" "$build/corpus/$target" "$build/logs/$target/main.log" \
      -jobs="$workers" -workers="$workers" ;;
  *)
    echo "usage: $0 build | regress [SECONDS] | run TARGET SECONDS [WORKERS]" >&2
    exit 2 ;;
esac
