# Run by cpack on the staged package tree before it is packed: files whose
# place in a Debian system differs from the one of an install under a prefix.
# Debian's zsh looks for packaged completions in vendor-completions, and
# leaves site-functions to the local administrator.
cmake_minimum_required(VERSION 3.20)
if(CPACK_GENERATOR STREQUAL "DEB")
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
