#!/usr/bin/env bash
# Runs the demo from the x86-64, i386 (-m32) and 32-bit big-endian PowerPC
# builds and checks that the three print the same bytes, from the sample
# switch's first line on (before it, the build's own output).  Left out:
# `core info`, `core extract` and `core dump`, which read inside archives
# through libarchive, built for the host only (none of Debian's packages
# gives it for the i386 build without a second architecture, nor for
# PowerPC), and `core backtrace` and `cores --group signature`, whose
# analysis is the core reader's (libarchive and elfutils), the host
# build's alone.
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for flavour in default m32 ppc; do
  # The demo fails when any command's exit status is not the expected one.
  scripts/demo.sh "$flavour" >"$out/$flavour.full" 2>&1 ||
    { cat "$out/$flavour.full" >&2; echo "same-demo: the $flavour demo failed" >&2; exit 1; }
  awk '/^The sample switch/ { on = 1 }
       /^\$ swmgmt / { skip = ($0 ~ /^\$ swmgmt (core (info|extract|dump|backtrace)|cores --group signature) /) }
       on && !skip' "$out/$flavour.full" >"$out/$flavour.txt"
  # Every program started and the last command answered.
  grep -q '"pid": 1201' "$out/$flavour.txt" ||
    { cat "$out/$flavour.full" >&2; echo "same-demo: the $flavour demo did not run" >&2; exit 1; }
done
status=0
for flavour in m32 ppc; do
  if cmp -s "$out/default.txt" "$out/$flavour.txt"; then
    echo "same-demo: $flavour prints the same $(wc -c <"$out/default.txt") bytes ($(grep -c '^\$ swmgmt' "$out/default.txt") commands) as default"
  else
    echo "same-demo: $flavour differs from default:" >&2
    diff "$out/default.txt" "$out/$flavour.txt" >&2 || true
    status=1
  fi
done
exit $status
