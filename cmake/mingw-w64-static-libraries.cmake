# Libraries found by name are static archives only (see mingw-w64-x86_64.cmake).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
