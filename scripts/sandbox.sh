#!/usr/bin/env bash
# Runs a command in a private mount namespace with fresh tmpfs over /tmp and
# /mnt, so that the switch's fixed paths (/mnt/pss/..., /tmp/cfg_status.log_N,
# /tmp/fscm_status.log) are never the host's.  As root it needs only a mount
# namespace; otherwise it uses a user namespace.  When the current folder
# (a checkout with its build trees) lies under /tmp or /mnt, it is bound
# back at its own path, read-only, so that the programs in it and the
# libraries they load by absolute path stay reachable.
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

here=$(pwd -P)
case "$here/" in
  /tmp/?*|/mnt/?*) exec {here_fd}<"$here" ;;
  *) here_fd= ;;
esac

mount -t tmpfs -o mode=1777 sysmgrcmi-tmp /tmp
mount -t tmpfs -o mode=755 sysmgrcmi-mnt /mnt
mkdir -p /mnt/pss
if [ -n "$here_fd" ]; then
  mkdir -p "$here"
  mount --no-canonicalize --bind "/proc/$$/fd/$here_fd" "$here"
  # A remount keeps the flags that a user namespace may not drop.
  keep=$(findmnt -no VFS-OPTIONS -M "$here" | tr ',' '\n' |
         grep -xE 'nosuid|nodev|noexec' | paste -sd, || true)
  mount -o "remount,bind,ro${keep:+,$keep}" "$here"
  exec {here_fd}<&-
  cd "$here"
fi
exec "$@"
