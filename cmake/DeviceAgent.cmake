# The device build of the agent (VISTREL_DEVICE_AGENT, presets device-<arch>):
# cevistrel without Qt, and the device's cabinet installer wceload.exe, linked
# so that a device needs nothing beyond what its display already has. Every library with a static archive is carried in the
# program (libstdc++ and libgcc, XCB and its extensions, Xau, Xdmcp,
# libevdev); the C library stays shared (a static glibc cannot resolve host
# names nor load libraries); the compositor's client libraries, which have no
# archive, are opened at run time by the Wayland back end alone
# (platform/device/wayland/WaylandClientLibraries.h). The result needs
# libc.so.6 (and libm.so.6 where the C++ library's mathematics is used) and
# the system's dynamic loader; tests/install checks that on each device program.

# Unused functions and data are dropped at the link.
add_compile_options(-ffunction-sections -fdata-sections)

# vistrel_static_archives(<out> <name>...)
#
# The static archives lib<name>.a of the libraries named (as pkg-config
# --static lists them), in the order given, each once; the C library's own
# parts (c, m, pthread, rt, dl) are left to the shared C library. Stops the
# configure naming an archive that is not there.
function(vistrel_static_archives out)
  set(archives)
  foreach(name IN LISTS ARGN)
    if(name MATCHES "^(c|m|pthread|rt|dl)$")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "VISTREL_ARCHIVE_${name}" variable)
    find_library(${variable} NAMES lib${name}.a)
    if(NOT ${variable})
      message(FATAL_ERROR "The device build needs the static archive lib${name}.a (the -dev "
                          "package of lib${name} for ${CMAKE_LIBRARY_ARCHITECTURE}); "
                          "scripts/setup.sh release installs it.")
    endif()
    list(APPEND archives ${${variable}})
  endforeach()
  list(REMOVE_DUPLICATES archives)
  set(${out} ${archives} PARENT_SCOPE)
endfunction()

# vistrel_device_agent_program(<target>)
#
# Links <target> as a device program: the C++ runtime carried, unused
# sections dropped, only the shared libraries really used recorded, and the
# symbols stripped.
function(vistrel_device_agent_program target)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections
                      -Wl,--as-needed -Wl,-O1 -s)
endfunction()
