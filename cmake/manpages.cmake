# Manual pages of the Linux programs, made at build time by help2man from each program's own --help and --version,
# so that they never drift from what the programs say; installed (and so shipped in the .deb) under man1.
if(WIN32 OR CMAKE_CROSSCOMPILING OR NERID_SANITIZE OR NOT TARGET nerid-programmer)
  return()
endif()
find_program(NERID_HELP2MAN help2man REQUIRED DOC "makes the manual pages from the programs' --help")
# nerid's page also carries each command's own help.
set(commands ${PROJECT_BINARY_DIR}/man/nerid-commands.h2m)
add_custom_command(
  OUTPUT ${commands}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND ${CMAKE_COMMAND} -DNERID=$<TARGET_FILE:nerid> -DOUT=${commands} -P ${CMAKE_CURRENT_LIST_DIR}/man_commands.cmake
  DEPENDS nerid ${CMAKE_CURRENT_LIST_DIR}/man_commands.cmake
  COMMENT "Help of each nerid command for its manual page")
set(pages)
# The one-line description of each page's NAME section (what `whatis` and `apropos` show).
set(name_nerid "make firmware updaters, program devices headless, simulate devices")
set(name_nerid-programmer "firmware updater window for devices with a serial bootloader")
set(name_nerid-sample-firmware "write a sample firmware as Intel HEX")
foreach(program nerid nerid-programmer nerid-sample-firmware)
  set(include)
  set(extra)
  if(program STREQUAL "nerid")
    set(include --include=${commands})
    set(extra ${commands})
  elseif(program STREQUAL "nerid-sample-firmware")
    set(include --version-string=${PROJECT_VERSION}) # its --version is the sample's firmware version
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${NERID_HELP2MAN} --no-info --no-discard-stderr --section=1 --source=nerid "--name=${name_${program}}" ${include}
            --output=${PROJECT_BINARY_DIR}/man/${program}.1 $<TARGET_FILE:${program}>
    COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/man/${program}.1
    DEPENDS ${program} ${extra}
    COMMENT "Manual page of ${program}")
  list(APPEND pages ${page})
endforeach()
add_custom_target(manpages ALL DEPENDS ${pages})
include(GNUInstallDirs)
install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
