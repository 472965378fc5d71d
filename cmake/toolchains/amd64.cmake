# The device agent for Debian's amd64 (x86_64-linux-gnu): scripts/setup.sh installs the
# toolchain and the libraries; CMakePresets.json's device-amd64 uses this file.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VISTREL_TRIPLE x86_64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
