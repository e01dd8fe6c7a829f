#!/usr/bin/env bash
# Configures and builds the library alone, as a switch build or a consumer
# does: no simulated platform, tools or tests, and every optional package
# hidden from CMake, so that only a compiler and CMake are used.  Checks
# that libsysmgrcmi.so was built, and no platform, program or test.
#   usage: library-alone.sh [BUILD-DIR]     (default build-library-alone)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-library-alone}
source scripts/ccache.sh

rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSYSMGRCMI_WERROR=ON "${ccache_launcher[@]}" \
  -DSYSMGRCMI_BUILD_SIM=OFF -DSYSMGRCMI_BUILD_TOOLS=OFF \
  -DSYSMGRCMI_BUILD_TESTS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_LibArchive=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; echo "library-alone: configure failed" >&2; exit 1; }
mv "$build.configure.log" "$build/configure.log"
cmake --build "$build"

library=$build/src/libsysmgrcmi.so
[ -f "$library" ] && [ -L "$library" ] ||
  { echo "library-alone: $library was not built" >&2; exit 1; }
# No platform, program or test was built: no simulated platform and no
# executable (the objects' archives the library's own folders make are
# built all the same).
others=$(find "$build" \( -path "$build/prefix" -o -path "$build/CMakeFiles" \) \
           -prune -o -type f \( -name 'libsysmgrcmi_sim*' -o -perm -u+x \) -print |
         grep -v "^$build/src/libsysmgrcmi\.so\.[0-9.]*$" |
         grep -v "^$build/run-target$" || true)
[ -z "$others" ] ||
  { echo "library-alone: built more than the library:" >&2; echo "$others" >&2; exit 1; }
# The install of the library component holds the library and its header.
prefix=$build/prefix
cmake --install "$build" --prefix "$prefix" --component library >/dev/null
[ -f "$prefix/include/sysmgrcmi.h" ] && ls "$prefix"/lib*/libsysmgrcmi.so.1 >/dev/null ||
  { echo "library-alone: the library component's install is incomplete" >&2; exit 1; }
echo "library-alone: $(readlink -f "$library") built alone"
