# Sourced by the scripts that configure a build: sets build (the build
# folder) and cmake_args (its configuration) for the flavour named in
# $flavour, or returns 1 for an unknown one.
#   default        the host's native build (g++), every optional part
#                  required (SYSMGRCMI_REQUIRE_ALL)
#   m32            a 32-bit build (g++ -m32), as on the switch's supervisor
#   sanitize       AddressSanitizer + UndefinedBehaviorSanitizer (clang)
#   ppc            32-bit big-endian PowerPC (clang), run under qemu-user
#   release-gcc    a Release build (-O3) with g++ 12
#   release-clang  a Release build (-O3) with clang 14
# Warnings are errors in every flavour.
cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYSMGRCMI_WERROR=ON)
case "$flavour" in
  default)
    build=build
    cmake_args+=(-DSYSMGRCMI_REQUIRE_ALL=ON) ;;
  m32)
    build=build-m32
    cmake_args+=(-DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32) ;;
  sanitize)
    build=build-sanitize
    cmake_args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                 -DSYSMGRCMI_SANITIZE=ON) ;;
  ppc)
    build=build-ppc
    cmake_args+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/powerpc-linux-gnu.toolchain.cmake") ;;
  release-gcc)
    build=build-release-gcc
    cmake_args+=(-DCMAKE_BUILD_TYPE=Release
                 -DCMAKE_C_COMPILER=gcc-12 -DCMAKE_CXX_COMPILER=g++-12) ;;
  release-clang)
    build=build-release-clang
    cmake_args+=(-DCMAKE_BUILD_TYPE=Release
                 -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14) ;;
  *)
    return 1 ;;
esac
