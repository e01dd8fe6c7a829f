#!/usr/bin/env bash
# Installs what the build, the tests and the demo need (Debian 12).  Run as
# root, or with sudo available; does nothing when all is already there.
set -euo pipefail

packages=(
  cmake ninja-build ccache g++ gcc g++-multilib clang libclang-rt-14-dev clang-format-14
  googletest pkg-config valgrind libbenchmark-dev util-linux
  nlohmann-json3-dev libcli11-dev libarchive-dev libssl-dev zlib1g-dev
  binutils-powerpc-linux-gnu libc6-dev-powerpc-cross
  libstdc++-12-dev-powerpc-cross qemu-user locales abigail-tools
  snmpd snmptrapd snmp libsnmp-dev smitools python3 iproute2 man-db groff-base
  rsyslog prometheus prometheus-snmp-exporter
  libdw-dev libdebuginfod-dev elfutils debuginfod gdb
)
# ccache keeps compiled objects across builds and clones (scripts/ccache.sh).
# libdw-dev and libdebuginfod-dev: the core reader (tools/crash) unwinds
# with libdwfl and asks debuginfod servers; elfutils (eu-strip, eu-readelf),
# gdb and debuginfod make and serve the crash tests' cores and symbols.
# prometheus and prometheus-snmp-exporter (which ships
# prometheus-snmp-generator) check and scrape contrib/prometheus's files.
# libarchive is installed for the host only: the -m32 build's swmgmt goes
# without core info and core extract (libarchive-dev:i386 would need the
# i386 architecture and a dozen of its libraries).
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$p")
done
# The SMIv2 modules that SWMGMT-MIB imports (SNMPv2-SMI, -TC, -CONF,
# INET-ADDRESS-MIB) are in Debian main only in erlang-snmp's mibs folder: its
# package file is fetched, not installed, and the build unpacks it
# (mibs/CMakeLists.txt).
deb_dir=/var/cache/sysmgrcmi
have_deb=no
compgen -G "$deb_dir/erlang-snmp_*.deb" >/dev/null && have_deb=yes
[ ${#missing[@]} -eq 0 ] && [ "$have_deb" = yes ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
[ ${#missing[@]} -eq 0 ] ||
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
if [ "$have_deb" = no ]; then
  "${sudo_cmd[@]}" mkdir -p "$deb_dir"
  (cd "$deb_dir" && "${sudo_cmd[@]}" apt-get download -q erlang-snmp)
fi
