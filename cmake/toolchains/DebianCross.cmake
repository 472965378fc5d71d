# Shared part of the device builds' toolchain files: a Debian cross (or
# native) toolchain <triple>-gcc/g++ with the multiarch libraries of
# /usr/lib/<triple> (dpkg --add-architecture, then the :<arch> -dev packages;
# scripts/setup.sh installs them). The caller sets VISTREL_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR first. Programs (wayland-scanner) are this
# computer's; headers and libraries are the target's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VISTREL_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VISTREL_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VISTREL_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${VISTREL_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VISTREL_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
