#!/usr/bin/env bash
# Builds the default flavour and runs its unit tests under valgrind memcheck
# (the tests labelled valgrind): any memory error, or any block definitely
# or indirectly lost, fails the test.  Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/test.sh default -L '^valgrind$' "$@"
