#!/usr/bin/env bash
# Lays the sample switch of examples/switch out where the switch keeps its
# files: the switch description and core archives in /tmp/switch (with the
# times their cores were taken), the fabric status file in /mnt/pss, the
# local status file in /tmp.  Only inside the sandbox (scripts/sandbox.sh).
#   usage: stage-sample-switch.sh BUILD-DIR
set -euo pipefail
[ "${SYSMGRCMI_IN_SANDBOX:-}" = 1 ] || { echo "stage-sample-switch: run inside scripts/sandbox.sh" >&2; exit 1; }
build=${1:?usage: stage-sample-switch.sh BUILD-DIR}
sample=examples/switch

mkdir -p /tmp/switch
cp -R "$sample/." /tmp/switch/
while read -r name when; do
  case "$name" in ''|'#'*) continue ;; esac
  touch -d "$when" "/tmp/switch/cores/$name"
done < "$sample/cores.times"
"$build/run-target" "$build/tools/write-fabric-status/write-fabric-status" \
  "$sample/fabric.txt" /mnt/pss/fabric_copy_r_s_status
cp "$sample/cfg_status.log" /tmp/cfg_status.log_1
