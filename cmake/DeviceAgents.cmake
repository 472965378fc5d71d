# The programs' build drives the device builds of the agent (presets
# device-<arch>, cmake/DeviceAgent.cmake), one per architecture in
# VISTREL_DEVICE_ARCHITECTURES (Debian's names), each an external project in
# <build>/devices/<arch>/build, configured with its preset and built on every
# build of this one (a no-op when nothing changed). Each leaves its stripped
# programs at <build>/devices/<arch>/cevistrel and, the device's cabinet
# installer, <build>/devices/<arch>/wceload.exe; the target
# vistrel_device_agent_<arch> stands for both. The viewer embeds one cabinet
# per architecture (viewer/deploy), the provider one installer per
# architecture (platform/remoteapi); the vistrel package carries them inside
# those two.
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
    # The copy is part of the build step: the step's byproducts are what
    # ninja looks at again after it (restat), so the cabinets made from them
    # are made anew in the same build when a program changed.
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target cevistrel vistrel_wceload
          COMMAND ${CMAKE_COMMAND} -E copy_if_different <BINARY_DIR>/bin/cevistrel
                  <BINARY_DIR>/bin/wceload.exe ${dir}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${dir}/cevistrel ${dir}/wceload.exe
    USES_TERMINAL_CONFIGURE ON
    USES_TERMINAL_BUILD ON)
  # A changed preset (its modules, its options) configures the build again;
  # otherwise only its own CMake files do.
  ExternalProject_Add_Step(vistrel_device_agent_${arch} presets
    COMMAND ${CMAKE_COMMAND} -E true
    DEPENDS ${PROJECT_SOURCE_DIR}/CMakePresets.json
    DEPENDERS configure)
endforeach()
