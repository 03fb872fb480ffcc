# What `make install` and the packages put on a machine.
#
# Linux and other POSIX systems: the program, its man page (gzipped, as
# Debian keeps them) and, under share/doc/tga-reader, the licence in
# Debian's machine-readable form and the changelog.
# Windows: a folder of tga-reader.exe, README.txt and LICENSE.txt, with
# Windows line ends, which `make package` zips.
if(WIN32)
  install(TARGETS tga-reader RUNTIME DESTINATION .)
  configure_file(packaging/README.txt ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE WIN32)
  configure_file(LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE WIN32)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
else()
  include(GNUInstallDirs)
  install(TARGETS tga-reader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # NOTE: gzip -n leaves out the name and time, so that the same sources
  # give the same bytes.
  configure_file(docs/tga-reader.1.in ${PROJECT_BINARY_DIR}/tga-reader.1 @ONLY)
  configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
  foreach(page tga-reader.1 changelog)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${page}.gz
      COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/${page} > ${PROJECT_BINARY_DIR}/${page}.gz
      DEPENDS ${PROJECT_BINARY_DIR}/${page})
  endforeach()
  add_custom_target(tga-reader-docs ALL DEPENDS ${PROJECT_BINARY_DIR}/tga-reader.1.gz ${PROJECT_BINARY_DIR}/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/tga-reader.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tga-reader)
endif()
include(cmake/Packaging.cmake)
