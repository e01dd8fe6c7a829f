#!/usr/bin/env bash
# Clones this checkout's HEAD into a fresh folder under /tmp, the folder that
# the sandbox covers with a fresh tmpfs, and runs the README's two commands
# there: the demo, and the default flavour's tests of the unit, frontend
# and packaging labels (every way a test reaches the checkout from inside
# the sandbox: the sandboxed test binaries, scripts/sandbox.sh and
# scripts/netns.sh with their Python labs, the front end's harness, the
# installed tree); the clone is removed afterwards.  The rest of the suite
# runs from the checkout itself.  Extra arguments go to the clone's
# scripts/test.sh in place of that selection.
set -euo pipefail
cd "$(dirname "$0")/.."

tmp=$(mktemp -d /tmp/sysmgrcmi-clone.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
git clone -q --no-hardlinks "$PWD" "$tmp/sysmgrcmi"
git -C "$tmp/sysmgrcmi" checkout -q --detach "$(git rev-parse HEAD)"
cd "$tmp/sysmgrcmi"
# Every command exited with its expected status (the demo checks that), no
# program failed to start, and the last one's answer is there.
demo_status=0
scripts/demo.sh >"$tmp/demo.txt" 2>&1 || demo_status=$?
[ "$demo_status" -eq 0 ] &&
  ! grep -q 'error while loading\|No such file' "$tmp/demo.txt" &&
  grep -q '"pid": 1201' "$tmp/demo.txt" ||
  { cat "$tmp/demo.txt"; echo "tmp-clone-check: the demo failed (exit status $demo_status)" >&2; exit 1; }
echo "tmp-clone-check: demo ran from $PWD"
[ $# -gt 0 ] || set -- -L '^(unit|frontend|packaging)$' -LE '^sources$'
scripts/test.sh default "$@"
