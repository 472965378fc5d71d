# The Debian packages, made by CPack (scripts/package.sh):
#
#   vistrel        the desktop side: the viewer (quillmoor), the remote-API
#                  provider and the device installer (in <libdir>/vistrel),
#                  the emulated handheld (vistrel-handheld), desktop entries,
#                  icons, manual pages
#   vistrel-agent  the device side: the agent (cevistrel) alone, its manual
#                  page and the udev rule for its input device
#
# One install component each, of the same name. (CPack indents the lines of
# a description after the first itself.) The libraries each package
# needs come from dpkg-shlibdeps; the programs the handheld runs (Xvfb, the
# matchbox shell) are named here.
set(VISTREL_MAINTAINER "Norvale <vistrel@norvale.example>")

# Debian wants a copyright file and a compressed changelog in each package's
# documentation folder; both are made at configure time (the date honours
# SOURCE_DATE_EPOCH).
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(package vistrel vistrel-agent)
  set(doc ${CMAKE_BINARY_DIR}/packaging/${package})
  file(MAKE_DIRECTORY ${doc})
  file(WRITE ${doc}/changelog
"${package} (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${VISTREL_MAINTAINER}  ${changelog_date}
")
  execute_process(COMMAND ${VISTREL_GZIP} -9n -c ${doc}/changelog OUTPUT_FILE ${doc}/changelog.gz)
  file(WRITE ${doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Vistrel
Upstream-Contact: ${VISTREL_MAINTAINER}

Files: *
Copyright: 2026 Norvale
License: proprietary
 All rights reserved by Norvale.
")
  install(FILES ${doc}/changelog.gz ${doc}/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${package})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vistrel)
set(CPACK_PACKAGE_VENDOR Norvale)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VISTREL_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL vistrel vistrel-agent)
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VISTREL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://norvale.example/vistrel")

set(CPACK_DEBIAN_VISTREL_PACKAGE_NAME vistrel)
set(CPACK_DEBIAN_VISTREL_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_VISTREL_PACKAGE_DEPENDS
    "xvfb, xauth, matchbox-window-manager, matchbox-panel, matchbox-desktop")
set(CPACK_DEBIAN_VISTREL_PACKAGE_RECOMMENDS "xserver-xephyr")
set(CPACK_COMPONENT_VISTREL_DESCRIPTION
"see and work a small device's screen from your desktop
The Vistrel viewer, quillmoor, shows a device's live screen and forwards
pointer and key input to it; it writes snapshots and animated GIFs and
installs or starts the agent on a linked device. This package also holds
the remote-API provider the viewer links to devices with, and an emulated
handheld (vistrel-handheld) to try it all on this computer.")

set(CPACK_DEBIAN_VISTREL-AGENT_PACKAGE_NAME vistrel-agent)
set(CPACK_DEBIAN_VISTREL-AGENT_PACKAGE_SECTION x11)
set(CPACK_COMPONENT_VISTREL-AGENT_DESCRIPTION
"Vistrel agent: stream a device's screen to the Vistrel viewer
The agent, cevistrel, runs on the device: it sends each changed screen to
the Vistrel viewer and replays the viewer's pointer and key input.")

include(CPack)
