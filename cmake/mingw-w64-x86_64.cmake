# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads) against the libraries
# that scripts/windows-toolchain builds into KALVORA_WIN64 (default ~/.cache/kalvora-win64):
# static Qt under qt5-mingw/, the other libraries under deps/, found through its pkg-config.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

if(DEFINED ENV{KALVORA_WIN64})
  set(KALVORA_WIN64 "$ENV{KALVORA_WIN64}")
else()
  set(KALVORA_WIN64 "$ENV{HOME}/.cache/kalvora-win64")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${KALVORA_WIN64}/qt5-mingw ${KALVORA_WIN64}/deps)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config over the cache's .pc files only, with the static libraries' own dependencies.
set(PKG_CONFIG_EXECUTABLE "${KALVORA_WIN64}/bin/${MINGW_TRIPLE}-pkg-config" CACHE FILEPATH "")
set(OPENSSL_ROOT_DIR "${KALVORA_WIN64}/deps")
set(OPENSSL_USE_STATIC_LIBS TRUE)

# One self-contained program: no MinGW runtime DLLs beside it, and libraries found by name
# (zlib for libcurl) taken as static archives, never as a DLL's import library.
# The suffixes are set after project(), where CMake's Windows settings would replace them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_PROJECT_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-static-libraries.cmake")
