# A build with clang and its own C++ library, libc++, instead of g++ and
# libstdc++: the pairing the BSDs and macOS use.
#
#   cmake -S . -B build-portable --toolchain cmake/clang-libcxx.cmake
#
# Debian's GoogleTest is compiled against libstdc++, so the tests build their
# own from the source Debian ships (package googletest, /usr/src/googletest).
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-stdlib=libc++")
set(FLIPBOOK_GTEST_SOURCE ON CACHE BOOL "Build GoogleTest from its source instead of using the installed one")
