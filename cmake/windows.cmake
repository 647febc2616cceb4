# The Windows package: cpack -G ZIP in a build made with cmake/mingw-w64.cmake
# gives flipbook-1.0-win64.zip, one folder holding the two programs, the
# README, the licence, the changelog, the examples and the manual pages as
# text (rendered with groff on the build machine).
#
# Included twice by CMakeLists.txt: before the programs' folders (the layout)
# and before CPack (the package).
if(NOT FLIPBOOK_WINDOWS_LAYOUT_DONE)
  set(FLIPBOOK_WINDOWS_LAYOUT_DONE ON)
  # Everything at the top of the folder, as Windows programs are unpacked.
  set(CMAKE_INSTALL_BINDIR .)
  set(CMAKE_INSTALL_DOCDIR .)
  set(CMAKE_INSTALL_MANDIR man)
  return()
endif()

find_program(GROFF_PROGRAM groff REQUIRED)
foreach(page flipbook picdump)
  set(text ${CMAKE_BINARY_DIR}/man/${page}.txt)
  add_custom_command(OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${GROFF_PROGRAM} -man -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/man/${page}.1 > ${text}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1
    VERBATIM)
  list(APPEND manual_texts ${text})
endforeach()
add_custom_target(manual_texts ALL DEPENDS ${manual_texts})
install(FILES ${manual_texts} DESTINATION man)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/windows-prune.cmake)
