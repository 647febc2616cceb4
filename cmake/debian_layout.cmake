# Run by cpack on the staged package tree before it is packed: files whose
# place in a Debian system differs from the one of an install under a prefix.
# Debian's zsh looks for packaged completions in vendor-completions, and
# leaves site-functions to the local administrator. The copyright file and
# changelog.gz in Debian's formats belong to the package alone. The installed
# example names its frames by their paths in the staged tree, which become
# their paths on the system.
cmake_minimum_required(VERSION 3.20)
if(CPACK_GENERATOR STREQUAL "DEB")
  if(CPACK_FLIPBOOK_STATIC_CXX_RUNTIME)
    message(FATAL_ERROR "The programs carry the C++ run-time library (FLIPBOOK_STATIC_CXX_RUNTIME=ON): a Debian "
                        "package loads Debian's shared one. Configure with -DFLIPBOOK_STATIC_CXX_RUNTIME=OFF.")
  endif()
  file(GLOB_RECURSE readme LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/${CPACK_FLIPBOOK_DOCDIR}/README.md")
  list(LENGTH readme found)
  if(NOT found EQUAL 1)
    message(FATAL_ERROR "no single ${CPACK_FLIPBOOK_DOCDIR}/README.md in the staged package: ${readme}")
  endif()
  get_filename_component(doc_dir "${readme}" DIRECTORY)
  file(COPY ${CPACK_FLIPBOOK_DEBIAN_DOCS} DESTINATION "${doc_dir}")
  set(example "${doc_dir}/examples/bounce.txt")
  if(EXISTS "${example}")
    file(READ "${example}" text)
    string(REPLACE "\"${CPACK_TEMPORARY_INSTALL_DIRECTORY}/" "\"/" text "${text}")
    file(WRITE "${example}" "${text}")
  endif()
  file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/_flipbook"
       "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/_picdump")
  foreach(file IN LISTS staged)
    get_filename_component(site_dir ${file} DIRECTORY)
    if(NOT site_dir MATCHES "/zsh/site-functions$")
      continue()
    endif()
    get_filename_component(zsh_dir ${site_dir} DIRECTORY)
    get_filename_component(name ${file} NAME)
    file(MAKE_DIRECTORY ${zsh_dir}/vendor-completions)
    file(RENAME ${file} ${zsh_dir}/vendor-completions/${name})
    file(GLOB left ${site_dir}/*)
    if(NOT left)
      file(REMOVE_RECURSE ${site_dir})
    endif()
  endforeach()
endif()
