# The device agent for Debian's arm64 (aarch64-linux-gnu): scripts/setup.sh installs the
# toolchain and the libraries; CMakePresets.json's device-arm64 uses this file.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VISTREL_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
