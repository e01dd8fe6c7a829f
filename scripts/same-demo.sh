#!/usr/bin/env bash
# Runs the demo from the x86-64, i386 (-m32) and 32-bit big-endian PowerPC
# builds and checks that the three print the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for flavour in default m32 ppc; do
  scripts/demo.sh "$flavour" >"$out/$flavour.txt" 2>&1
  # The last command answered: every program started.
  grep -q '"pid": 1201' "$out/$flavour.txt" ||
    { cat "$out/$flavour.txt" >&2; echo "same-demo: the $flavour demo did not run" >&2; exit 1; }
done
status=0
for flavour in m32 ppc; do
  if cmp -s "$out/default.txt" "$out/$flavour.txt"; then
    echo "same-demo: $flavour prints the same $(wc -c <"$out/default.txt") bytes as default"
  else
    echo "same-demo: $flavour differs from default:" >&2
    diff "$out/default.txt" "$out/$flavour.txt" >&2 || true
    status=1
  fi
done
exit $status
