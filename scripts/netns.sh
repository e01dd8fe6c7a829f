#!/usr/bin/env bash
# Runs a command in a fresh network namespace whose only interface, lo, is
# up, and there in the sandbox (scripts/sandbox.sh: fresh tmpfs over /tmp and
# /mnt), so that daemons it starts listen on a loopback no one else shares.
# As root it needs only a network namespace; otherwise a user namespace too.
set -euo pipefail

if [ "${SYSMGRCMI_IN_NETNS:-}" != 1 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    opts=(--net)
  else
    opts=(--user --map-root-user --net)
  fi
  if ! unshare "${opts[@]}" true 2>/dev/null; then
    echo "netns: no private network namespace can be had here (needs root or user namespaces)" >&2
    exit 1
  fi
  exec unshare "${opts[@]}" env SYSMGRCMI_IN_NETNS=1 bash "$0" "$@"
fi

ip link set lo up
exec bash "$(dirname "$0")/sandbox.sh" "$@"
