#!/usr/bin/env bash
# Configures, builds and runs the test suite in one flavour:
#   default   the host's native build (g++)
#   m32       a 32-bit build (g++ -m32), as on the switch's supervisor
#   sanitize  AddressSanitizer + UndefinedBehaviorSanitizer (clang)
# Extra arguments go to ctest; without any, the soak test and the valgrind
# runs (labels soak and valgrind, scripts/valgrind.sh) are left out, so that
# the suite stays quick.  Warnings are fatal in every flavour.
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-default}
[ $# -gt 0 ] && shift

cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$flavour" in
  default)
    build=build ;;
  m32)
    build=build-m32
    cmake_args+=(-DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32) ;;
  sanitize)
    build=build-sanitize
    cmake_args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                 -DSYSMGRCMI_SANITIZE=ON) ;;
  *)
    echo "usage: $0 [default|m32|sanitize] [ctest arguments]" >&2
    exit 2 ;;
esac

[ $# -gt 0 ] || set -- -LE '^(soak|valgrind)$'

cmake -S . -B "$build" "${cmake_args[@]}"
cmake --build "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure "$@"
