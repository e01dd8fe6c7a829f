#!/usr/bin/env bash
# The ABI of libsysmgrcmi.so.1 against its committed baseline (libabigail):
#   scripts/abi-check.sh          builds the library in the default (x86-64)
#                                 and m32 (i386) flavours and compares each
#                                 with abi/libsysmgrcmi.<arch>.abi; fails on
#                                 any difference: an exported function's type,
#                                 a record's layout, a name added or removed
#   scripts/abi-check.sh update   writes the baselines from those builds
# A change that is meant is committed together with its updated baseline.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

mode=${1:-check}
case "$mode" in check|update) ;; *)
  echo "usage: $0 [check|update]" >&2; exit 2 ;;
esac
command -v abidw >/dev/null && command -v abidiff >/dev/null ||
  { echo "abi-check: abidw and abidiff are needed (scripts/install-deps.sh)" >&2; exit 1; }

status=0
for pair in default:x86_64 m32:i386; do
  flavour=${pair%%:*} arch=${pair#*:}
  source scripts/flavour.sh
  cmake -S . -B "$build" "${cmake_args[@]}" >/dev/null
  cmake --build "$build" --target sysmgrcmi >/dev/null
  library=$build/src/libsysmgrcmi.so.1
  baseline=abi/libsysmgrcmi.$arch.abi
  if [ "$mode" = update ]; then
    # No paths of this checkout, its build or the declarations' lines: the
    # description stays the same from any checkout and across comment edits.
    abidw --no-corpus-path --no-comp-dir-path --no-show-locs \
      --drop-undefined-syms --type-id-style hash "$library" |
      sed "s|path='$root/|path='|" >"$baseline"
    echo "abi-check: wrote $baseline from $library"
  elif abidiff "$baseline" "$library" >"$build/abidiff.txt"; then
    echo "abi-check: $arch: $library matches $baseline"
  else
    echo "abi-check: $arch: $library differs from $baseline:" >&2
    cat "$build/abidiff.txt" >&2
    status=1
  fi
done
exit $status
