#!/usr/bin/env bash
# Installs a build tree into a fresh temporary prefix, component by
# component, checks the layout (libraries, headers, package files, the
# programs, the subagent's MIB, the man pages), then builds and runs
# consumers against that prefix alone: a C99 program through pkg-config, the
# smallest example (examples/sysmgr_example.c) with the pkg-config line of docs/building.md
# line under -Wl,--as-needed (as Ubuntu's compilers link), a C++ program
# through find_package, and examples/ as a project of its own.  The build's compilers and flags go to both, so that
# a -m32 or sanitizer build is consumed as it was built.  The prefix is
# removed afterwards.
#
# With BUILD_SHARED_LIBS off the archives are checked instead of the shared
# objects and their SONAME; the consumers are built and run all the same.
#
# Options (all but the flags and the make program required):
#   --build DIR  --source DIR  --libdir DIR (as CMAKE_INSTALL_LIBDIR)
#   --includedir DIR  --shared ON|OFF  --cc CC  --cxx CXX  --generator GEN
#   --make-program PATH  --cflags FLAGS  --cxxflags FLAGS  --ldflags FLAGS
#   --run PROGRAM (the build's run-target, which starts the consumers under
#   a cross build's emulator)  --toolchain FILE (a cross build's toolchain
#   file, for the CMake consumers)  --agentx ON|OFF (swmgmt-agentx is built)
#   --mibs ON|OFF (the build unpacked the SMIv2 modules its MIB imports)
set -euo pipefail

cflags="" cxxflags="" ldflags="" make_program="" run="" toolchain="" agentx=OFF
mibs=OFF
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2 ;;
    --source) source=$2 ;;
    --libdir) libdir=$2 ;;
    --includedir) includedir=$2 ;;
    --shared) shared=$2 ;;
    --cc) cc=$2 ;;
    --cxx) cxx=$2 ;;
    --generator) generator=$2 ;;
    --make-program) make_program=$2 ;;
    --cflags) cflags=$2 ;;
    --cxxflags) cxxflags=$2 ;;
    --ldflags) ldflags=$2 ;;
    --run) run=$2 ;;
    --toolchain) toolchain=$2 ;;
    --agentx) agentx=$2 ;;
    --mibs) mibs=$2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in pkg-config readelf nm; do
  command -v "$tool" >/dev/null || fail "$tool is needed (scripts/install-deps.sh)"
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/sysmgrcmi-packaging.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
case "$libdir" in /*) lib=$libdir ;; *) lib=$prefix/$libdir ;; esac
case "$includedir" in /*) inc=$includedir ;; *) inc=$prefix/$includedir ;; esac

expect_files() {
  local f
  for f in "$@"; do [ -e "$f" ] || fail "not installed: ${f#"$prefix"/}"; done
}

if [ "$shared" = ON ]; then
  library_files=("$lib/libsysmgrcmi.so.1" "$lib/libsysmgrcmi.so")
  sim_files=("$lib/libsysmgrcmi_sim.so.1" "$lib/libsysmgrcmi_sim.so")
else
  library_files=("$lib/libsysmgrcmi.a")
  sim_files=("$lib/libsysmgrcmi_sim.a")
fi

# ---- The library component alone: all of the library, none of the platform.
cmake --install "$build" --prefix "$prefix" --component library >/dev/null
expect_files "${library_files[@]}" "$inc/sysmgrcmi.h" \
  "$lib/cmake/sysmgrcmi/sysmgrcmiConfig.cmake" \
  "$lib/cmake/sysmgrcmi/sysmgrcmiConfigVersion.cmake" \
  "$lib/cmake/sysmgrcmi/sysmgrcmiTargets.cmake" \
  "$lib/pkgconfig/sysmgrcmi.pc"
stray=$(find "$prefix" -name '*sim*' -o -path '*/include/sysmgrcmi/*' -o -path '*/bin/*' \
  -o -path '*/sbin/*' -o -path "$prefix/share/*")
[ -z "$stray" ] || fail "the library component installs platform files: $stray"

# The build's programs start through run-target (the emulator of a cross
# build).
run_consumer=()
[ -z "$run" ] || run_consumer=("$run")

# ---- The sim component.
cmake --install "$build" --prefix "$prefix" --component sim >/dev/null
expect_files "${sim_files[@]}" "$inc/sysmgrsim.h" \
  "$inc/sysmgrcmi/platform/strings_table.h" \
  "$lib/cmake/sysmgrcmi/sysmgrcmiSimTargets.cmake" \
  "$lib/pkgconfig/sysmgrcmi-sim.pc" \
  "$prefix/bin/swmgmt" "$prefix/bin/write-fabric-status" \
  "$prefix/share/man/man1/swmgmt.1" "$prefix/share/man/man1/write-fabric-status.1"
programs=(bin/swmgmt bin/write-fabric-status)
if [ "$agentx" = ON ]; then
  expect_files "$prefix/sbin/swmgmt-agentx" \
    "$prefix/share/snmp/mibs/SWMGMT-MIB.txt" \
    "$prefix/share/man/man8/swmgmt-agentx.8"
  programs+=(sbin/swmgmt-agentx)
  if [ "$mibs" = ON ]; then
    # The installed MIB loads from the prefix alone, its imports beside it:
    # nothing of the build tree, of the host's Net-SNMP set-up or MIB
    # folders (-M DIR alone), and as an operator adds it to the defaults
    # (-M +DIR).
    mib_dir=$prefix/share/snmp/mibs
    expect_files "$mib_dir/SNMPv2-SMI.txt" "$mib_dir/SNMPv2-TC.txt" \
      "$mib_dir/SNMPv2-CONF.txt" "$mib_dir/INET-ADDRESS-MIB.txt"
    command -v snmptranslate >/dev/null ||
      fail "snmptranslate is needed (Debian's snmp, scripts/install-deps.sh)"
    mkdir -p "$tmp/home"
    for dirs in "$mib_dir" "+$mib_dir"; do
      out=$(env -u MIBDIRS -u MIBS HOME="$tmp/home" SNMPCONFPATH="$tmp/home" \
        snmptranslate -M "$dirs" -m SWMGMT-MIB -On \
        SWMGMT-MIB::coreCounterDiscontinuityTime.0 2>&1) ||
        fail "snmptranslate -M $dirs -m SWMGMT-MIB fails: $out"
      [ "$out" = .1.3.6.1.4.1.32473.1.1.2.15.0 ] ||
        fail "the installed SWMGMT-MIB does not load by itself (-M $dirs): $out"
    done
  fi
  # snmpd's module finds the prefix's libraries by its run path too.
  module=$lib/snmp/dlmod/swmgmt.so
  expect_files "$module"
  deps=$(env -u LD_LIBRARY_PATH ldd "$module") || fail "ldd $module fails"
  case "$deps" in
    *"not found"*) fail "the installed swmgmt.so does not find its libraries: $deps" ;;
  esac
  found=$(printf '%s\n' "$deps" | sed -n 's/.*libsysmgrcmi\.so\.1 => \([^ ]*\) .*/\1/p')
  [ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$lib/libsysmgrcmi.so.1")" ] ||
    fail "the installed swmgmt.so does not take the prefix's library: $deps"
fi
# The installed programs find the prefix's libraries by their run path
# ($ORIGIN/../lib), with no LD_LIBRARY_PATH.
for program in "${programs[@]}"; do
  env -u LD_LIBRARY_PATH "${run_consumer[@]}" "$prefix/$program" --version >/dev/null ||
    fail "the installed $program does not start"
done
[ "$(env -u LD_LIBRARY_PATH "${run_consumer[@]}" "$prefix/bin/swmgmt" --no-legend dir 6)" = \
  "$(printf '6\n/var/sysmgr/core')" ] || fail "the installed swmgmt does not answer"

# ---- Everything: still no test-only artefacts.
cmake --install "$build" --prefix "$prefix" >/dev/null
stray=$(find "$prefix" \( -name '*testing*' -o -name '*gtest*' \
  -o -name '*gmock*' -o -name '*test_support*' -o -name '*_objects*' \
  -o -name '*.o' \))
[ -z "$stray" ] || fail "test-only files installed: $stray"

# The package files must not point back into the build or source tree (a
# path, not a prefix of one: a tree at /tmp/s is not /tmp/sysmgrcmi-...).
as_path_pattern() {
  printf '%s([/;"'"'"' ]|$)' "$(printf '%s' "$1" | sed 's/[][\.^$*+?(){}|]/\\&/g')"
}
if grep -rlE -e "$(as_path_pattern "$build")" -e "$(as_path_pattern "$source")" \
     "$lib/cmake" "$lib/pkgconfig"; then
  fail "installed package files name the build or source tree"
fi

if [ "$shared" = ON ]; then
  soname=$(readelf -d "$lib/libsysmgrcmi.so.1" |
           sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = libsysmgrcmi.so.1 ] ||
    fail "SONAME of libsysmgrcmi.so.1 is '$soname'"
  echo "SONAME: $soname"
  # The installed library carries no test hook (src/testing is linked only
  # into the test programs).
  hooks=$(nm -C --defined-only "$lib/libsysmgrcmi.so.1" |
          grep -E 'sysmgrcmi::testing::|test_control|_for_testing' || true)
  [ -z "$hooks" ] || fail "the installed library carries test hooks: $hooks"
fi

# ---- C consumer: flags from pkg-config, and from the prefix only.
export PKG_CONFIG_LIBDIR=$lib/pkgconfig
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR CMAKE_PREFIX_PATH
# Each file on its own names the prefix's directories.
for pc in sysmgrcmi sysmgrcmi-sim; do
  for var in includedir:$inc libdir:$lib; do
    got=$(pkg-config --variable="${var%%:*}" "$pc")
    [ -d "$got" ] && [ "$(cd "$got" && pwd -P)" = "$(cd "${var#*:}" && pwd -P)" ] ||
      fail "$pc.pc: ${var%%:*} is '$got', not ${var#*:}"
  done
done
# Each file alone selects the large-file and 64-bit time interfaces.
for pc in sysmgrcmi sysmgrcmi-sim; do
  pc_cflags=$(pkg-config --cflags "$pc")
  for define in -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64; do
    case " $pc_cflags " in
      *" $define "*) ;;
      *) fail "pkg-config --cflags $pc lacks $define: $pc_cflags" ;;
    esac
  done
done
pc_cflags=$(pkg-config --cflags sysmgrcmi sysmgrcmi-sim)
pc_libs=$(pkg-config --libs sysmgrcmi sysmgrcmi-sim)
read -ra c_build_flags <<<"$cflags"
read -ra link_flags <<<"$ldflags"
read -ra pc_cflags_a <<<"$pc_cflags"
read -ra pc_libs_a <<<"$pc_libs"
(set -x
 "$cc" "${c_build_flags[@]}" -std=c99 -pedantic-errors -Wall -Wextra -Werror \
   "${pc_cflags_a[@]}" "$here/c_consumer.c" -o "$tmp/c_consumer" \
   "${link_flags[@]}" "${pc_libs_a[@]}")
LD_LIBRARY_PATH=$lib "${run_consumer[@]}" "$tmp/c_consumer"

# ---- The smallest example, linked by docs/building.md's line under --as-needed,
# which drops a library that nothing before it on the line calls: the
# program calls only the library, and only the library calls the platform.
(set -x
 "$cc" "${c_build_flags[@]}" -Wl,--as-needed "${pc_cflags_a[@]}" \
   "$source/examples/sysmgr_example.c" -o "$tmp/sysmgr_example" \
   "${link_flags[@]}" "${pc_libs_a[@]}")
example_answers() {
  local out
  out=$(LD_LIBRARY_PATH=$lib "${run_consumer[@]}" "$1") || fail "$1 fails"
  grep -qx 'directory 6: /var/sysmgr/core' <<<"$out" ||
    fail "$1 does not answer: $out"
}
example_answers "$tmp/sysmgr_example"

# ---- C++ consumer: a fresh CMake project finding the package in the prefix.
cmake_args=(-S "$here/cxx_consumer" -B "$tmp/cxx_build" -G "$generator"
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_CXX_COMPILER=$cxx" "-DCMAKE_CXX_FLAGS=$cxxflags"
  "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_PREFIX_PATH=$prefix"
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
[ -z "$make_program" ] || cmake_args+=("-DCMAKE_MAKE_PROGRAM=$make_program")
[ -z "$toolchain" ] || cmake_args+=("-DCMAKE_TOOLCHAIN_FILE=$toolchain")
cmake "${cmake_args[@]}"
found=$(sed -n 's/^sysmgrcmi_DIR:[A-Z]*=//p' "$tmp/cxx_build/CMakeCache.txt")
[ "$found" = "$lib/cmake/sysmgrcmi" ] ||
  fail "find_package used '$found', not the prefix's package"
cmake --build "$tmp/cxx_build"
# Its run path, set by CMake from the imported targets, finds the prefix's
# libraries.
"${run_consumer[@]}" "$tmp/cxx_build/consumer"

# ---- examples/ as a project of its own against the prefix, linked under
# --as-needed too.
cmake_args=(-S "$source/examples" -B "$tmp/examples_build" -G "$generator"
  "-DCMAKE_C_COMPILER=$cc" "-DCMAKE_C_FLAGS=$cflags"
  "-DCMAKE_EXE_LINKER_FLAGS=-Wl,--as-needed $ldflags" "-DCMAKE_PREFIX_PATH=$prefix"
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
[ -z "$make_program" ] || cmake_args+=("-DCMAKE_MAKE_PROGRAM=$make_program")
[ -z "$toolchain" ] || cmake_args+=("-DCMAKE_TOOLCHAIN_FILE=$toolchain")
cmake "${cmake_args[@]}"
cmake --build "$tmp/examples_build"
example_answers "$tmp/examples_build/sysmgr_example"
echo "packaging: ok"
