# vistrel_install_manual_page(<page.N> COMPONENT <component>)
#
# Installs the hand-written manual page <page.N> (relative to the calling
# folder) into ${CMAKE_INSTALL_MANDIR}/manN, compressed as Debian wants it
# (gzip -9n: no name, no time stamp). The compressed copy is made at
# configure time, so an install needs nothing built; an edit of the page
# re-runs the configure.
find_program(VISTREL_GZIP gzip REQUIRED)

function(vistrel_install_manual_page page)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/${page})
  get_filename_component(name ${page} NAME)
  string(REGEX MATCH "[0-9]$" section ${name})
  if(NOT section)
    message(FATAL_ERROR "vistrel_install_manual_page(${page}): no section number")
  endif()
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.gz)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/man)
  execute_process(COMMAND ${VISTREL_GZIP} -9n -c ${source}
                  OUTPUT_FILE ${compressed} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${source}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
          COMPONENT ${ARG_COMPONENT})
endfunction()
