# Run by cpack (cmake/Packaging.cmake), twice:
#
#   before packaging (CPACK_PRE_BUILD_SCRIPTS; VISTREL_DEBUG_STEP unset):
#     every ELF file of every component's staging folder gives its debug
#     information to <staging>/<component>.debuginfo/usr/lib/debug/.build-id/
#     <xx>/<rest>.debug (found by its build id), and is stripped as dh_strip
#     strips it (--strip-unneeded, no .comment or .note), with a debug link;
#   after packaging (CPACK_POST_BUILD_SCRIPTS): each of those folders becomes
#     the package <component>-dbgsym (a .ddeb beside the .debs), the way
#     Debian's debhelper makes them: Section debug, Depends on its package of
#     the same version, Auto-Built-Package: debug-symbols, Build-Ids, and its
#     documentation folder a link to its package's.
#
# (CPack's own CPACK_DEBIAN_DEBUGINFO_PACKAGE of CMake 3.25 lists absolute
# paths in the dbgsym packages' md5sums, which lintian rejects and which
# differ from one run to the next; and it empties <staging>/<component>-dbgsym
# itself, hence the other name.) Every file is dated SOURCE_DATE_EPOCH, so
# two runs give the same bytes.
find_program(VISTREL_OBJCOPY objcopy REQUIRED)
find_program(VISTREL_READELF readelf REQUIRED)
find_program(VISTREL_DPKG_DEB dpkg-deb REQUIRED)
find_program(VISTREL_DPKG dpkg REQUIRED)

set(staging ${CPACK_TEMPORARY_DIRECTORY})

if(NOT CPACK_PACKAGE_FILES)
  # Before packaging: split and strip.
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    set(root ${staging}/${component})
    set(debug_root ${staging}/${component}.debuginfo)
    file(REMOVE_RECURSE ${debug_root})
    file(GLOB_RECURSE files LIST_DIRECTORIES false ${root}/*)
    list(SORT files)
    set(ids)
    foreach(file IN LISTS files)
      if(IS_SYMLINK ${file})
        continue()
      endif()
      file(READ ${file} magic LIMIT 4 HEX)
      if(NOT magic STREQUAL "7f454c46")
        continue()
      endif()
      execute_process(COMMAND env LC_ALL=C ${VISTREL_READELF} -n ${file}
                      OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
      if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
        message(FATAL_ERROR "${file} has no build id")
      endif()
      set(id_dir ${debug_root}/usr/lib/debug/.build-id/${CMAKE_MATCH_1})
      set(debug ${id_dir}/${CMAKE_MATCH_2}.debug)
      list(APPEND ids ${CMAKE_MATCH_1}${CMAKE_MATCH_2})
      file(MAKE_DIRECTORY ${id_dir})
      execute_process(COMMAND ${VISTREL_OBJCOPY} --only-keep-debug --compress-debug-sections
                              ${file} ${debug} COMMAND_ERROR_IS_FATAL ANY)
      file(CHMOD ${debug} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      execute_process(COMMAND ${VISTREL_OBJCOPY} --strip-unneeded --remove-section=.comment
                              --remove-section=.note --add-gnu-debuglink=${debug} ${file}
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    if(ids)
      list(JOIN ids " " ids)
      file(WRITE ${debug_root}.ids "${ids}")
    endif()
  endforeach()
  return()
endif()

# After packaging: one .ddeb per component that had ELF files.
execute_process(COMMAND ${VISTREL_DPKG} --print-architecture OUTPUT_VARIABLE architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(epoch $ENV{SOURCE_DATE_EPOCH})
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  set(debug_root ${staging}/${component}.debuginfo)
  if(NOT EXISTS ${debug_root}.ids)
    continue()
  endif()
  file(READ ${debug_root}.ids ids)
  set(package ${component}-dbgsym)
  file(MAKE_DIRECTORY ${debug_root}/usr/share/doc ${debug_root}/DEBIAN)
  file(CREATE_LINK ${component} ${debug_root}/usr/share/doc/${package} SYMBOLIC)
  # md5sums of the files, by path; then the control file.
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${debug_root} ${debug_root}/usr/*)
  list(SORT files)
  set(md5sums "")
  set(size 0)
  foreach(file IN LISTS files)
    if(IS_SYMLINK ${debug_root}/${file})
      continue()
    endif()
    file(MD5 ${debug_root}/${file} sum)
    string(APPEND md5sums "${sum}  ${file}\n")
    file(SIZE ${debug_root}/${file} bytes)
    math(EXPR size "${size} + (${bytes} + 1023) / 1024")
  endforeach()
  file(WRITE ${debug_root}/DEBIAN/md5sums "${md5sums}")
  file(WRITE ${debug_root}/DEBIAN/control
"Package: ${package}
Source: vistrel
Version: ${CPACK_PACKAGE_VERSION}
Auto-Built-Package: debug-symbols
Architecture: ${architecture}
Maintainer: ${CPACK_DEBIAN_PACKAGE_MAINTAINER}
Installed-Size: ${size}
Depends: ${component} (= ${CPACK_PACKAGE_VERSION})
Section: debug
Priority: optional
Description: debug symbols for ${component}
Build-Ids: ${ids}
")
  file(CHMOD ${debug_root}/DEBIAN/md5sums ${debug_root}/DEBIAN/control
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # Folders 0755, and every entry dated by the release.
  execute_process(COMMAND find ${debug_root} -type d -exec chmod 0755 {} +
                  COMMAND_ERROR_IS_FATAL ANY)
  if(epoch)
    execute_process(COMMAND find ${debug_root} -exec touch -h -d @${epoch} {} +
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  execute_process(
    COMMAND ${VISTREL_DPKG_DEB} --root-owner-group -Zxz --build ${debug_root}
            ${CPACK_PACKAGE_DIRECTORY}/${package}_${CPACK_PACKAGE_VERSION}_${architecture}.ddeb
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endforeach()
