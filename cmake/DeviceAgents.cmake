# The programs' build drives the device builds of the agent (presets
# device-<arch>, cmake/DeviceAgent.cmake), one per architecture in
# VISTREL_DEVICE_ARCHITECTURES (Debian's names), each an external project in
# <build>/devices/<arch>/build, configured with its preset and built on every
# build of this one (a no-op when nothing changed). Each leaves its stripped
# program at <build>/devices/<arch>/cevistrel; the target
# vistrel_device_agent_<arch> stands for it. The viewer embeds one cabinet per
# architecture (viewer/deploy), the vistrel package carries them.
#
# Sets VISTREL_DEVICE_AGENT_DIR (<build>/devices) and VISTREL_HOST_DEVICE_ARCH.
include(ExternalProject)

set(VISTREL_DEVICE_ARCHITECTURES "amd64;arm64;armhf" CACHE STRING
    "The device agents to build (Debian architecture names; empty: none)")
set(VISTREL_DEVICE_AGENT_DIR ${CMAKE_BINARY_DIR}/devices)

# uname -m of the devices each architecture's agent runs on.
set(VISTREL_DEVICE_MACHINES_amd64 x86_64)
set(VISTREL_DEVICE_MACHINES_arm64 aarch64)
set(VISTREL_DEVICE_MACHINES_armhf armv7l armv8l)

# This computer's architecture in Debian's name, for tests that run its
# device agent here (empty when it is none of the three).
set(VISTREL_HOST_DEVICE_ARCH)
foreach(arch amd64 arm64 armhf)
  if(CMAKE_SYSTEM_PROCESSOR IN_LIST VISTREL_DEVICE_MACHINES_${arch} AND arch IN_LIST
     VISTREL_DEVICE_ARCHITECTURES)
    set(VISTREL_HOST_DEVICE_ARCH ${arch})
  endif()
endforeach()

set(launchers)
foreach(language C CXX)
  if(CMAKE_${language}_COMPILER_LAUNCHER)
    list(APPEND launchers -DCMAKE_${language}_COMPILER_LAUNCHER=${CMAKE_${language}_COMPILER_LAUNCHER})
  endif()
endforeach()

foreach(arch IN LISTS VISTREL_DEVICE_ARCHITECTURES)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/cmake/toolchains/${arch}.cmake)
    message(FATAL_ERROR "VISTREL_DEVICE_ARCHITECTURES names ${arch}, which has no toolchain file "
                        "cmake/toolchains/${arch}.cmake (there are amd64, arm64, armhf)")
  endif()
  set(dir ${VISTREL_DEVICE_AGENT_DIR}/${arch})
  # The console pool runs one device build at a time, beside the rest.
  ExternalProject_Add(vistrel_device_agent_${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}/build
    STAMP_DIR ${dir}/stamp
    TMP_DIR ${dir}/tmp
    CONFIGURE_COMMAND ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> --preset device-${arch}
                      ${launchers}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target cevistrel
    INSTALL_COMMAND ${CMAKE_COMMAND} -E copy_if_different <BINARY_DIR>/bin/cevistrel
                    ${dir}/cevistrel
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${dir}/cevistrel
    USES_TERMINAL_CONFIGURE ON
    USES_TERMINAL_BUILD ON
    USES_TERMINAL_INSTALL ON)
  # The preset's cache variables (the module list, the flags) are applied when
  # the step configures, so a changed preset configures the device build again.
  ExternalProject_Add_StepDependencies(vistrel_device_agent_${arch} configure
                                       ${PROJECT_SOURCE_DIR}/CMakePresets.json)
endforeach()
