#!/usr/bin/env bash
# Configures, builds and runs the test suite in one flavour
# (scripts/flavour.sh):
#   default        the host's native build (g++), every optional part
#                  required
#   m32            a 32-bit build (g++ -m32), as on the switch's supervisor
#   sanitize       AddressSanitizer + UndefinedBehaviorSanitizer (clang)
#   ppc            32-bit big-endian PowerPC (clang), every program under
#                  qemu-ppc
#   release-gcc    Release (-O3) with g++ 12
#   release-clang  Release (-O3) with clang 14
# Extra arguments go to ctest; without any, the flavour's own selection of
# labels runs (scripts/flavour.sh: every test in default; never the soak
# test nor the valgrind runs, labels soak and valgrind, which .ci/run runs
# on their own).  Tests run in parallel, as many at once as this process
# may use cores (nproc; a later -j overrides it).  A selection that
# matches no test fails (ctest --no-tests=error).  Warnings are errors in
# every flavour.
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-default}
[ $# -gt 0 ] && shift
if ! source scripts/flavour.sh; then
  echo "usage: $0 [default|m32|sanitize|ppc|release-gcc|release-clang] [ctest arguments]" >&2
  exit 2
fi

[ $# -gt 0 ] || set -- "${suite[@]}"

cmake -S . -B "$build" "${cmake_args[@]}"
cmake --build "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" "$@"
