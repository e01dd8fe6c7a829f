# Sourced by the scripts that configure a build, from the checkout's root:
# sets build (the build folder), cmake_args (its configuration) and suite
# (the ctest label selection scripts/test.sh runs when given no ctest
# arguments) for the flavour named in $flavour, or returns 1 for an unknown
# one.  Builds go through ccache where it is installed (scripts/ccache.sh).
#   default        the host's native build (g++), every optional part
#                  required (SYSMGRCMI_REQUIRE_ALL)
#   m32            a 32-bit build (g++ -m32), as on the switch's supervisor
#   sanitize       AddressSanitizer + UndefinedBehaviorSanitizer (clang)
#   ppc            32-bit big-endian PowerPC (clang), run under qemu-user
#   release-gcc    a Release build (-O3) with g++ 12
#   release-clang  a Release build (-O3) with clang 14
# Warnings are errors in every flavour.
#
# Which labels each flavour runs (tests/README.md says why, .ci/run's head
# what each flavour catches that the others cannot); a new test takes the
# flavours of its labels.  -L keeps the tests with a label matching, -LE
# leaves out those with one matching.  Every flavour leaves out the soak
# and valgrind runs, which .ci/run makes steps of their own.
#   default        every test
#   m32, ppc       every test the flavour builds but the checks of
#                  committed files by Debian's tools (label sources), which
#                  no build changes
#   sanitize       every test but those and the packaging test, the
#                  documents' excerpts (the same programs' output as
#                  default's) and the twenty-switch fleet, which under the
#                  sanitizers' cost measures the machine more than the code
#                  (the four-switch scrape runs there)
#   release-*      the library and the front ends (labels unit, frontend)
source scripts/ccache.sh
cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYSMGRCMI_WERROR=ON
            "${ccache_launcher[@]}")
case "$flavour" in
  default)
    build=build
    cmake_args+=(-DSYSMGRCMI_REQUIRE_ALL=ON)
    suite=(-LE '^(soak|valgrind)$') ;;
  m32)
    build=build-m32
    cmake_args+=(-DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32)
    suite=(-LE '^(soak|valgrind|sources)$') ;;
  sanitize)
    build=build-sanitize
    cmake_args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                 -DSYSMGRCMI_SANITIZE=ON)
    suite=(-LE '^(soak|valgrind|sources|packaging|docs|fleet)$') ;;
  ppc)
    build=build-ppc
    cmake_args+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/powerpc-linux-gnu.toolchain.cmake")
    suite=(-LE '^(soak|valgrind|sources)$') ;;
  release-gcc)
    build=build-release-gcc
    cmake_args+=(-DCMAKE_BUILD_TYPE=Release
                 -DCMAKE_C_COMPILER=gcc-12 -DCMAKE_CXX_COMPILER=g++-12)
    suite=(-L '^(unit|frontend)$') ;;
  release-clang)
    build=build-release-clang
    cmake_args+=(-DCMAKE_BUILD_TYPE=Release
                 -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
    suite=(-L '^(unit|frontend)$') ;;
  *)
    return 1 ;;
esac
