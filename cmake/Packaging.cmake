# Installation and the Debian package: what the programs' own folders do not
# install (manual pages, documentation, examples, shell completions), the
# copyright file and changelog a Debian package carries (in the package only),
# and the CPack setup.

set(FLIPBOOK_MAINTAINER "The flipbook authors <flipbook@flipbook.invalid>")
set(debian_docs "")

# Manual pages and the changelog are installed compressed with gzip -9n, as
# Debian wants them; where gzip is missing, the manual pages stay plain.
find_program(GZIP_PROGRAM gzip)
set(packaging_dir ${CMAKE_BINARY_DIR}/packaging)

# Compresses SOURCE into the build tree's packaging folder as NAME.gz; the
# file is made by the target `packaging_files`, part of every build.
set(packaging_outputs "")
function(add_compressed source name)
  set(output ${packaging_dir}/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DGZIP=${GZIP_PROGRAM} -DINPUT=${source} -DOUTPUT=${output}
            -P ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
    COMMENT "Compressing ${name}" VERBATIM)
  set(packaging_outputs ${packaging_outputs} ${output} PARENT_SCOPE)
endfunction()

# Windows gets the manual pages as text and no Debian files (cmake/windows.cmake).
if(WIN32)
  set(GZIP_PROGRAM "")
endif()
foreach(page flipbook.1 picdump.1)
  if(WIN32)
    break()
  elseif(GZIP_PROGRAM)
    add_compressed(${PROJECT_SOURCE_DIR}/man/${page} ${page})
    install(FILES ${packaging_dir}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${PROJECT_SOURCE_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

# The Debian changelog (changelog.gz), made from the released versions of
# CHANGELOG.md, so that the two never disagree.
if(GZIP_PROGRAM)
  find_program(AWK_PROGRAM awk REQUIRED)
  set(script ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.awk)
  add_custom_command(OUTPUT ${packaging_dir}/changelog
    COMMAND ${AWK_PROGRAM} -v package=${PROJECT_NAME} -v "maintainer=${FLIPBOOK_MAINTAINER}" -f ${script}
            ${PROJECT_SOURCE_DIR}/CHANGELOG.md > ${packaging_dir}/changelog.new
    COMMAND ${CMAKE_COMMAND} -E rename ${packaging_dir}/changelog.new ${packaging_dir}/changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${script}
    COMMENT "Writing the Debian changelog" VERBATIM)
  add_compressed(${packaging_dir}/changelog changelog)
  list(APPEND debian_docs ${packaging_dir}/changelog.gz)
endif()
add_custom_target(packaging_files ALL DEPENDS ${packaging_outputs})

# The machine-readable copyright file, with the licence text of LICENSE
# (without its title and copyright line) indented as the format asks, and
# the copyright line of LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]*)\n")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR NAME\"")
endif()
set(FLIPBOOK_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n\nCopyright [^\n]*\n\n" "" license "${license}")
string(REGEX REPLACE "\n+$" "" license "${license}")
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "\n" "\n " license " ${license}")
set(FLIPBOOK_LICENSE_TEXT "${license}")
set(FLIPBOOK_CONTACT "${FLIPBOOK_MAINTAINER}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${packaging_dir}/copyright @ONLY)
list(APPEND debian_docs ${packaging_dir}/copyright)
# The Debian-format files go into the package only (cmake/debian_layout.cmake
# puts them there); an install under a prefix has LICENSE and CHANGELOG.md.
set(CPACK_FLIPBOOK_DEBIAN_DOCS "${debian_docs}")

# Documentation: the README and what it links to.
install(FILES README.md LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/benchmarks.md docs/picdump.schema.json docs/picdump-page.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# The examples. Windows keeps the parameter file of the source tree, whose
# paths start from the top of the unpacked folder; elsewhere the installed
# one names its frames where they are installed (cmake/install_example.cmake).
if(WIN32)
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples PATTERN "__pycache__" EXCLUDE)
else()
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
          PATTERN "__pycache__" EXCLUDE PATTERN "bounce.txt" EXCLUDE)
  install(CODE "set(FLIPBOOK_EXAMPLE_SOURCE \"${PROJECT_SOURCE_DIR}/examples/bounce.txt\")
    set(FLIPBOOK_EXAMPLE_WORK \"${packaging_dir}\")
    set(FLIPBOOK_EXAMPLES_DIR \"${CMAKE_INSTALL_DOCDIR}/examples\")")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_example.cmake)
endif()

# Shell completions, where each shell looks for them under the prefix.
foreach(program flipbook picdump)
  install(FILES completion/${program}.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${program})
  install(FILES completion/_${program} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
  install(FILES completion/${program}.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endforeach()

# The Debian package: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME flipbook)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The flipbook authors")
set(CPACK_PACKAGE_CONTACT "${FLIPBOOK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "assemble animated GIFs from single-image frames without re-encoding")
set(CPACK_PACKAGE_DESCRIPTION
    "flipbook builds an animated GIF89a file from single-image GIF files. It copies
each frame's compressed image data byte for byte, so nothing is decoded or
re-encoded, and writes around it the timing, disposal, position, transparency,
palette, comments and looping given on the command line or in parameter files.
picdump prints a framed report of the block structure of any GIF file.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The sanitizer builds keep their symbols, which their reports name.
if(NOT FLIPBOOK_SANITIZE AND NOT FLIPBOOK_FUZZ)
  set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: from the libraries the programs link (dpkg-shlibdeps, in dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Debian's zsh looks for packaged completions in vendor-completions, not in
# site-functions, which it leaves to the local administrator; the Debian files
# join the documentation; and the package loads the C++ run-time library that
# Debian keeps up to date rather than carrying a copy of its own.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_layout.cmake)
set(CPACK_FLIPBOOK_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_FLIPBOOK_STATIC_CXX_RUNTIME ${FLIPBOOK_STATIC_CXX_RUNTIME_IN_USE})
# Windows: a ZIP package instead (cpack -G ZIP).
if(WIN32)
  include(cmake/windows.cmake)
endif()
include(CPack)
