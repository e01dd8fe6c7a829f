# What `cmake --install` lays out, in two components:
#
#   library  libsysmgrcmi (libsysmgrcmi.so.1 and its links, or the archive),
#            sysmgrcmi.h, the CMake package sysmgrcmi (sysmgrcmi::sysmgrcmi)
#            and sysmgrcmi.pc;
#   sim      the simulated platform: libsysmgrcmi_sim, sysmgrsim.h, the
#            platform declarations under include/sysmgrcmi/platform, the
#            package's component "sim" (sysmgrcmi::sim) and sysmgrcmi-sim.pc;
#            and the programs built on it: swmgmt and write-fabric-status
#            (tools/CMakeLists.txt), swmgmt-agentx (in sbin) with its MIB
#            (share/snmp/mibs/SWMGMT-MIB.txt, and beside it the four SMIv2
#            modules it imports) and the same MIB as snmpd's
#            module (lib/snmp/dlmod/swmgmt.so), and their man pages (man/).
#
# A switch build installs the library alone and links its own platform.
# The test-only libraries, the object libraries and GoogleTest are not
# installed.

include(CMakePackageConfigHelpers)

set(SYSMGRCMI_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/sysmgrcmi)
set(SYSMGRCMI_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# ---- library ---------------------------------------------------------------

install(TARGETS sysmgrcmi EXPORT sysmgrcmiTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library)
install(FILES ${PROJECT_SOURCE_DIR}/include/sysmgrcmi.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT library)
install(EXPORT sysmgrcmiTargets
  NAMESPACE sysmgrcmi::
  DESTINATION ${SYSMGRCMI_CMAKE_DIR} COMPONENT library)

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/sysmgrcmiConfig.cmake.in
  ${PROJECT_BINARY_DIR}/sysmgrcmiConfig.cmake
  INSTALL_DESTINATION ${SYSMGRCMI_CMAKE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/sysmgrcmiConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/sysmgrcmiConfig.cmake
  ${PROJECT_BINARY_DIR}/sysmgrcmiConfigVersion.cmake
  DESTINATION ${SYSMGRCMI_CMAKE_DIR} COMPONENT library)

# ---- sim -------------------------------------------------------------------

# Only when the simulated platform is built (SYSMGRCMI_BUILD_SIM).
if(TARGET sysmgrcmi_sim)
  # Exported as sysmgrcmi::sim, the name the build tree's alias has.
  set_target_properties(sysmgrcmi_sim PROPERTIES EXPORT_NAME sim)
  install(TARGETS sysmgrcmi_sim EXPORT sysmgrcmiSimTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sim
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sim
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
  install(FILES ${PROJECT_SOURCE_DIR}/sim/include/sysmgrsim.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT sim)
  # The platform contract: what any platform, the simulated one included,
  # implements and the library calls.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/sysmgrcmi/platform/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sysmgrcmi/platform COMPONENT sim
    FILES_MATCHING PATTERN "*.h")
  install(EXPORT sysmgrcmiSimTargets
    NAMESPACE sysmgrcmi::
    DESTINATION ${SYSMGRCMI_CMAKE_DIR} COMPONENT sim)
endif()

# The SNMP subagent, where it is built, is a daemon: in sbin
# (tools/agentx/CMakeLists.txt), and its MIB where Net-SNMP's clients look
# (share/snmp/mibs).
if(TARGET swmgmt-agentx)
  install(FILES ${PROJECT_SOURCE_DIR}/mibs/SWMGMT-MIB.txt
    DESTINATION ${CMAKE_INSTALL_DATADIR}/snmp/mibs COMPONENT sim)
  # The SMIv2 modules it imports, as the build unpacked them (mibs/), beside
  # it: the installed MIB loads by itself on a host without them (Debian
  # ships them only in its non-free MIB downloader's files).
  if(SYSMGRCMI_MIBS_READY)
    foreach(module SNMPv2-SMI SNMPv2-TC SNMPv2-CONF INET-ADDRESS-MIB)
      install(FILES ${SYSMGRCMI_MIB_DIR}/${module}.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/snmp/mibs COMPONENT sim)
    endforeach()
  else()
    message(STATUS "install: SWMGMT-MIB without the SMIv2 modules it imports (no erlang-snmp package file): it loads only where they are installed")
  endif()
endif()
# The man pages of the programs built here, written once in man(7) under
# man/.
if(TARGET swmgmt)
  install(FILES ${PROJECT_SOURCE_DIR}/man/swmgmt.1
    ${PROJECT_SOURCE_DIR}/man/write-fabric-status.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sim)
endif()
if(TARGET swmgmt-agentx)
  install(FILES ${PROJECT_SOURCE_DIR}/man/swmgmt-agentx.8
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT sim)
endif()

# ---- pkg-config --------------------------------------------------------------

# The .pc files locate the prefix from their own directory, so that they
# hold for whatever prefix `cmake --install --prefix` is given.  An absolute
# install directory is written as it is.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(SYSMGRCMI_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _sysmgrcmi_up "/${SYSMGRCMI_PKGCONFIG_DIR}" "/")
  string(REGEX REPLACE "/$" "" _sysmgrcmi_up "${_sysmgrcmi_up}")
  set(SYSMGRCMI_PC_PREFIX "\${pcfiledir}/${_sysmgrcmi_up}")
endif()
foreach(_sysmgrcmi_dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_sysmgrcmi_dir}}")
    set(SYSMGRCMI_PC_${_sysmgrcmi_dir} "${CMAKE_INSTALL_${_sysmgrcmi_dir}}")
  else()
    set(SYSMGRCMI_PC_${_sysmgrcmi_dir}
        "\${prefix}/${CMAKE_INSTALL_${_sysmgrcmi_dir}}")
  endif()
endforeach()

# pkg-config puts a package's libraries before those of the packages it
# requires, so -lsysmgrcmi_sim comes before -lsysmgrcmi, whatever order the
# command line names them in.  Under -Wl,--as-needed (as Ubuntu's compilers
# link) a program that calls the library alone would then drop the
# platform, which only the library calls: the platform is marked needed
# whatever the linker's mode.  From archives the platform is linked whole
# so that it is there for the library's references whatever the order.
# Both are C++ inside: a C program linking the archives needs the C++
# runtime too.
if(BUILD_SHARED_LIBS)
  set(SYSMGRCMI_PC_SIM_LIBS
      "-Wl,--push-state,--no-as-needed -lsysmgrcmi_sim -Wl,--pop-state")
else()
  set(SYSMGRCMI_PC_SIM_LIBS
      "-Wl,--whole-archive -lsysmgrcmi_sim -Wl,--no-whole-archive -lstdc++")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/sysmgrcmi.pc.in
  ${PROJECT_BINARY_DIR}/sysmgrcmi.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/sysmgrcmi.pc
  DESTINATION ${SYSMGRCMI_PKGCONFIG_DIR} COMPONENT library)
if(TARGET sysmgrcmi_sim)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/sysmgrcmi-sim.pc.in
    ${PROJECT_BINARY_DIR}/sysmgrcmi-sim.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/sysmgrcmi-sim.pc
    DESTINATION ${SYSMGRCMI_PKGCONFIG_DIR} COMPONENT sim)
endif()
