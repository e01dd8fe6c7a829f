#!/usr/bin/env bash
# Runs a command in a private mount namespace with fresh tmpfs over /tmp and
# /mnt, so that the switch's fixed paths (/mnt/pss/..., /tmp/cfg_status.log_N,
# /tmp/fscm_status.log) are never the host's.  As root it needs only a mount
# namespace; otherwise it uses a user namespace.  Give the command with a
# path relative to the current folder: the current folder stays reachable
# even when it lies under /tmp.
set -euo pipefail

if [ "${SYSMGRCMI_IN_SANDBOX:-}" != 1 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    opts=(--mount --propagation private)
  else
    opts=(--user --map-root-user --mount --propagation private)
  fi
  if ! unshare "${opts[@]}" true 2>/dev/null; then
    echo "sandbox: no private mount namespace can be had here (needs root or user namespaces); stopping without touching /tmp or /mnt" >&2
    exit 1
  fi
  exec unshare "${opts[@]}" env SYSMGRCMI_IN_SANDBOX=1 bash "$0" "$@"
fi

mount -t tmpfs -o mode=1777 sysmgrcmi-tmp /tmp
mount -t tmpfs -o mode=755 sysmgrcmi-mnt /mnt
mkdir -p /mnt/pss
exec "$@"
