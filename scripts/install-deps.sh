#!/usr/bin/env bash
# Installs what the build, the tests and the demo need (Debian 12).  Run as
# root, or with sudo available; does nothing when all is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ gcc g++-multilib clang libclang-rt-14-dev
  googletest pkg-config valgrind libbenchmark-dev util-linux
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
