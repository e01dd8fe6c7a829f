#!/usr/bin/env bash
# Checks that every tracked C and C++ file follows .clang-format (clang-format
# 14, Debian's clang-format-14): lists each file that differs and fails.
#   scripts/format-check.sh         check
#   scripts/format-check.sh fix     rewrite the files in place
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format-14 >/dev/null ||
  { echo "format-check: clang-format-14 is needed (scripts/install-deps.sh)" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || { echo "format-check: no C or C++ files tracked" >&2; exit 1; }
case "${1:-check}" in
  check)
    clang-format-14 --dry-run --Werror "${files[@]}"
    echo "format-check: ${#files[@]} files follow .clang-format" ;;
  fix)
    clang-format-14 -i "${files[@]}" ;;
  *)
    echo "usage: $0 [check|fix]" >&2; exit 2 ;;
esac
