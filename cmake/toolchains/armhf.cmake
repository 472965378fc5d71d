# The device agent for Debian's armhf (arm-linux-gnueabihf): scripts/setup.sh installs the
# toolchain and the libraries; CMakePresets.json's device-armhf uses this file.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VISTREL_TRIPLE arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
