# Windows programs (64-bit) built on Linux with MinGW-w64:
#
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64.cmake
#
# flipbook.exe and picdump.exe are linked statically with the C and C++
# run-time libraries, so they run on a Windows machine with nothing else
# installed. scripts/test-windows.sh builds them and tests them under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# nlohmann-json is header-only and the same for every target, but its package
# stands among the build machine's files, which the settings above keep out.
# A root of its own, holding links to the headers and the package files only,
# lets find_package see it without opening the build machine's other headers
# to the cross compiler.
set(FLIPBOOK_NLOHMANN_ROOT ${CMAKE_BINARY_DIR}/nlohmann-json-root)
if(EXISTS /usr/include/nlohmann AND EXISTS /usr/share/cmake/nlohmann_json)
  file(MAKE_DIRECTORY ${FLIPBOOK_NLOHMANN_ROOT}/include ${FLIPBOOK_NLOHMANN_ROOT}/share/cmake)
  file(CREATE_LINK /usr/include/nlohmann ${FLIPBOOK_NLOHMANN_ROOT}/include/nlohmann SYMBOLIC)
  file(CREATE_LINK /usr/share/cmake/nlohmann_json ${FLIPBOOK_NLOHMANN_ROOT}/share/cmake/nlohmann_json SYMBOLIC)
  list(APPEND CMAKE_FIND_ROOT_PATH ${FLIPBOOK_NLOHMANN_ROOT})
endif()
