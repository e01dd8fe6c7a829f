# 32-bit big-endian PowerPC, built by clang against Debian's cross packages
# (binutils-powerpc-linux-gnu, libc6-dev-powerpc-cross,
# libstdc++-12-dev-powerpc-cross) and run under qemu-user:
#   cmake -S . -B build-ppc -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc-linux-gnu.toolchain.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(SYSMGRCMI_PPC_ROOT /usr/powerpc-linux-gnu)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
# In the flags rather than CMAKE_<LANG>_COMPILER_TARGET, so that whoever is
# handed this build's compiler and flags (the packaging test) builds for the
# same target.  -B and -L: the target's start files and libraries come from
# its root, never from the host's /usr/lib32 (i386, which clang would
# otherwise take for the 32-bit multilib).  -msecure-plt: no writable and
# executable PLT.
set(_sysmgrcmi_ppc_flags
    "--target=powerpc-linux-gnu -msecure-plt -B${SYSMGRCMI_PPC_ROOT}/lib")
set(CMAKE_C_FLAGS_INIT "${_sysmgrcmi_ppc_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_sysmgrcmi_ppc_flags}")
foreach(_kind EXE SHARED MODULE)
  set(CMAKE_${_kind}_LINKER_FLAGS_INIT "-L${SYSMGRCMI_PPC_ROOT}/lib")
endforeach()

set(CMAKE_FIND_ROOT_PATH ${SYSMGRCMI_PPC_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages also where CMAKE_PREFIX_PATH says (a prefix of this project's own
# target build, as the packaging test installs).
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Test programs run under user-mode emulation, with the target's dynamic
# loader and libraries from its root.
find_program(SYSMGRCMI_QEMU_PPC qemu-ppc REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SYSMGRCMI_QEMU_PPC} -L ${SYSMGRCMI_PPC_ROOT})
