# Compresses one file the way Debian wants documentation compressed: gzip -9n,
# so that the result holds no name or time stamp and rebuilds byte for byte.
# Usage: cmake -DGZIP=gzip -DINPUT=file -DOUTPUT=file.gz -P gzip_file.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${GZIP} -9n -c INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${GZIP} -9n failed on ${INPUT}: ${status}")
endif()
