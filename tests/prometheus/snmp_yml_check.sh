#!/usr/bin/env bash
# Generates snmp.yml from contrib/prometheus/generator.yml and the MIB folder
# with Debian's generator and compares it with the checked-in one.
#   usage: snmp_yml_check.sh GENERATOR MIB-DIR CONTRIB-DIR WORK-DIR
set -euo pipefail
generator=$1 mibs=$2 contrib=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
cp "$contrib/generator.yml" "$work/"
# Only the MIB folder: nothing of the host's Net-SNMP set-up.
(cd "$work" && MIBDIRS=$mibs MIBS= SNMPCONFPATH=$work HOME=$work \
  "$generator" --fail-on-parse-errors generate -o snmp.yml)
if ! diff -u "$contrib/snmp.yml" "$work/snmp.yml"; then
  echo "snmp.yml differs from what generator.yml makes: regenerate it (docs/prometheus.md)" >&2
  exit 1
fi
