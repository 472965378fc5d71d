# The Debian packages, made by CPack (scripts/package.sh):
#
#   vistrel           the desktop side: the viewer (quillmoor), the
#                     remote-API provider and the device installer (in the
#                     private folder), its desktop entry, icon, AppStream
#                     metainfo and manual page; Recommends the three below
#                     that are no agent, and Qt's translations
#   vistrel-handheld  the emulated handheld (vistrel-handheld) with the X
#                     servers and the matchbox shell it runs
#   vistrel-sound     the shutter sound: the one part of the viewer that
#                     needs Qt Multimedia, a plugin the viewer loads when it
#                     is there (viewer/sound)
#   vistrel-agent     the device side: the agent (cevistrel) alone, its
#                     manual page and the udev rule for its input device (put
#                     in place only on request: cevistrel(1))
#
# and one -dbgsym package (.ddeb) of each with the split debug information,
# found by build id (cmake/PackageDebugInfo.cmake). One install component each, of the same name. (CPack
# indents the lines of a description after the first itself.) The libraries
# each package needs come from dpkg-shlibdeps; the programs the handheld runs
# (Xvfb, the matchbox shell) are named here.
#
# Reproducible: every time stamp is SOURCE_DATE_EPOCH (scripts/package.sh
# sets it from the last commit; CPack honours it for the archives' members),
# and without it the configure takes the last commit's time itself.
set(VISTREL_MAINTAINER "Norvale <vistrel@norvale.example>")
set(VISTREL_PACKAGES vistrel vistrel-handheld vistrel-sound vistrel-agent)

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(VISTREL_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  find_package(Git QUIET)
  set(VISTREL_SOURCE_DATE_EPOCH 0)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE commit_time
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND commit_time MATCHES "^[0-9]+$")
      set(VISTREL_SOURCE_DATE_EPOCH ${commit_time})
    endif()
  endif()
endif()

# Debian wants a copyright file and a compressed changelog in each package's
# documentation folder; both are made at configure time, dated
# VISTREL_SOURCE_DATE_EPOCH. README and NEWS go with the viewer and the agent.
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${VISTREL_SOURCE_DATE_EPOCH})
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
set(readme_gz ${CMAKE_BINARY_DIR}/packaging/README.md.gz)
set(news_gz ${CMAKE_BINARY_DIR}/packaging/NEWS.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
execute_process(COMMAND ${VISTREL_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/README.md OUTPUT_FILE ${readme_gz})
execute_process(COMMAND ${VISTREL_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/NEWS OUTPUT_FILE ${news_gz})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md
             ${PROJECT_SOURCE_DIR}/NEWS)
foreach(package IN LISTS VISTREL_PACKAGES)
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
  if(package STREQUAL "vistrel" OR package STREQUAL "vistrel-agent")
    install(FILES ${readme_gz} ${news_gz}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${package})
  endif()
endforeach()

# cpack reads SOURCE_DATE_EPOCH from its environment; this file (read by
# cpack) puts the configure's in place when the caller set none.
set(epoch_file ${CMAKE_BINARY_DIR}/packaging/CPackEpoch.cmake)
file(WRITE ${epoch_file}
"if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${VISTREL_SOURCE_DATE_EPOCH})
endif()
")
set(CPACK_PROJECT_CONFIG_FILE ${epoch_file})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vistrel)
set(CPACK_PACKAGE_VENDOR Norvale)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VISTREL_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Not stripped at install: cmake/PackageDebugInfo.cmake takes the debug
# information out of the staged files into the -dbgsym packages, strips them
# and, after packaging, makes those packages.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageDebugInfo.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageDebugInfo.cmake)
set(CPACK_COMPONENTS_ALL ${VISTREL_PACKAGES})
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VISTREL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://norvale.example/vistrel")
set(same_version "(= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_VISTREL_PACKAGE_NAME vistrel)
set(CPACK_DEBIAN_VISTREL_PACKAGE_SECTION x11)
# The handheld to try the viewer on, the shutter sound, OpenSSH's client for
# links to real devices, and Qt's own translations (the texts of Qt's dialogs
# and standard buttons in the user's language, which the viewer loads beside
# its own): all wanted, none needed.
set(CPACK_DEBIAN_VISTREL_PACKAGE_RECOMMENDS
    "vistrel-handheld ${same_version}, vistrel-sound ${same_version}, openssh-client, qt6-translations-l10n")
set(CPACK_COMPONENT_VISTREL_DESCRIPTION
"see and work a small device's screen from your desktop
The Vistrel viewer, quillmoor, shows a device's live screen and forwards
pointer and key input to it; it writes snapshots and animated GIFs and
installs or starts the agent on a linked device. This package also holds
the remote-API provider the viewer links to devices with.")

set(CPACK_DEBIAN_VISTREL-HANDHELD_PACKAGE_NAME vistrel-handheld)
set(CPACK_DEBIAN_VISTREL-HANDHELD_PACKAGE_SECTION x11)
# The handheld copies the viewer's device installer into each device.
set(CPACK_DEBIAN_VISTREL-HANDHELD_PACKAGE_DEPENDS
    "vistrel ${same_version}, xvfb, xauth, matchbox-window-manager, matchbox-panel, matchbox-desktop")
set(CPACK_DEBIAN_VISTREL-HANDHELD_PACKAGE_RECOMMENDS "xserver-xephyr")
set(CPACK_COMPONENT_VISTREL-HANDHELD_DESCRIPTION
"Vistrel emulated handheld: a small device to try the viewer on
vistrel-handheld runs a 240x320 device on this computer (Xvfb at depth 16,
or a window of its own with Xephyr, and the matchbox shell) that the
Vistrel viewer connects to, installs its agent on and shows.")

set(CPACK_DEBIAN_VISTREL-SOUND_PACKAGE_NAME vistrel-sound)
set(CPACK_DEBIAN_VISTREL-SOUND_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_VISTREL-SOUND_PACKAGE_DEPENDS "vistrel ${same_version}")
set(CPACK_COMPONENT_VISTREL-SOUND_DESCRIPTION
"Vistrel viewer's shutter sound
The Vistrel viewer plays a short shutter sound with each snapshot when
this package is installed (it plays it through Qt Multimedia); without it
snapshots are silent.")

set(CPACK_DEBIAN_VISTREL-AGENT_PACKAGE_NAME vistrel-agent)
set(CPACK_DEBIAN_VISTREL-AGENT_PACKAGE_SECTION x11)
# The agent's window loads Qt's own translations for the user's language.
set(CPACK_DEBIAN_VISTREL-AGENT_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_COMPONENT_VISTREL-AGENT_DESCRIPTION
"Vistrel agent: stream a device's screen to the Vistrel viewer
The agent, cevistrel, runs on the device: it sends each changed screen to
the Vistrel viewer and replays the viewer's pointer and key input.")

include(CPack)
