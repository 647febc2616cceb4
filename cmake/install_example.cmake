# Run at install time (install(SCRIPT)), when the prefix is known: writes the
# example parameter file for where its frames are installed. The file of the
# source tree names its frames from the top of the tree and writes into
# examples/; the installed one names them by their installed paths, one a
# line and quoted, and writes bounce.gif into the current folder, so that it
# runs from any folder. FLIPBOOK_EXAMPLE_SOURCE, FLIPBOOK_EXAMPLE_WORK and
# FLIPBOOK_EXAMPLES_DIR (relative to the prefix, or absolute) are set before.
if(IS_ABSOLUTE "${FLIPBOOK_EXAMPLES_DIR}")
  set(examples "${FLIPBOOK_EXAMPLES_DIR}")
else()
  set(examples "${CMAKE_INSTALL_PREFIX}/${FLIPBOOK_EXAMPLES_DIR}")
endif()
file(STRINGS "${FLIPBOOK_EXAMPLE_SOURCE}" lines)
set(text "")
foreach(line IN LISTS lines)
  if(line MATCHES "^-o ")
    string(APPEND text "-o bounce.gif\n")
  elseif(line MATCHES "^examples/")
    string(REPLACE " " ";" names "${line}")
    foreach(name IN LISTS names)
      string(REGEX REPLACE "^examples/" "" name "${name}")
      string(APPEND text "\"${examples}/${name}\"\n")
    endforeach()
  else()
    string(APPEND text "${line}\n")
  endif()
endforeach()
file(WRITE "${FLIPBOOK_EXAMPLE_WORK}/bounce.txt" "${text}")
file(INSTALL DESTINATION "${examples}" TYPE FILE FILES "${FLIPBOOK_EXAMPLE_WORK}/bounce.txt")
