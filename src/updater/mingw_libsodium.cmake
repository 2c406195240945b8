# libsodium for the Windows build: Debian's source package, fetched and
# checked by apt (scripts/deps/libsodium-source.sh), cross-built here with the
# build's mingw-w64 C compiler into the build tree, and linked statically. The
# Linux build uses Debian's binary package of the same source, so one minisign
# check verifies on both.
include(ExternalProject)

set(QUORIX_SODIUM_SOURCE_DIR "" CACHE PATH "libsodium source tree to build (empty: Debian's, fetched into the build tree)")

set(sodium_prefix "${CMAKE_BINARY_DIR}/_deps/libsodium")
set(sodium_install "${sodium_prefix}/install")
if(QUORIX_SODIUM_SOURCE_DIR)
  set(sodium_source "${QUORIX_SODIUM_SOURCE_DIR}")
  set(sodium_fetch "${CMAKE_COMMAND}" -E true)
else()
  set(sodium_source "${sodium_prefix}/source")
  set(sodium_fetch "${CMAKE_SOURCE_DIR}/scripts/deps/libsodium-source.sh" "${sodium_source}")
endif()
# The build's own parallelism, not every core of the machine: a Makefile
# build hands its job server on to this make; Ninja has none to hand on, so
# there the make runs QUORIX_SODIUM_JOBS jobs (the scripts pass the number of
# jobs they give Ninja).
set(sodium_default_jobs 1)
if(DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL} AND "$ENV{CMAKE_BUILD_PARALLEL_LEVEL}" MATCHES "^[1-9][0-9]*$")
  set(sodium_default_jobs "$ENV{CMAKE_BUILD_PARALLEL_LEVEL}")
endif()
set(QUORIX_SODIUM_JOBS "${sodium_default_jobs}" CACHE STRING "Jobs of the libsodium build under Ninja")
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(sodium_build "$(MAKE)")
else()
  set(sodium_build make "-j${QUORIX_SODIUM_JOBS}")
endif()

# Only what the updater calls: Ed25519 verification and BLAKE2b. The library
# chooses its optimised code paths at run time, as Debian's build does.
ExternalProject_Add(libsodium_mingw
  PREFIX "${sodium_prefix}"
  SOURCE_DIR "${sodium_source}"
  INSTALL_DIR "${sodium_install}"
  DOWNLOAD_COMMAND ${sodium_fetch}
  UPDATE_COMMAND ""
  CONFIGURE_COMMAND "<SOURCE_DIR>/configure" --host=x86_64-w64-mingw32 "CC=${CMAKE_C_COMPILER}"
    --prefix=<INSTALL_DIR> --enable-minimal --enable-static --disable-shared --disable-dependency-tracking
  BUILD_COMMAND ${sodium_build}
  INSTALL_COMMAND make install
  BUILD_BYPRODUCTS "${sodium_install}/lib/libsodium.a"
  LOG_DOWNLOAD ON LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

file(MAKE_DIRECTORY "${sodium_install}/include")
add_library(quorix_sodium_mingw STATIC IMPORTED GLOBAL)
set_target_properties(quorix_sodium_mingw PROPERTIES
  IMPORTED_LOCATION "${sodium_install}/lib/libsodium.a"
  INTERFACE_INCLUDE_DIRECTORIES "${sodium_install}/include"
  # The library's header declares its functions for a static link.
  INTERFACE_COMPILE_DEFINITIONS "SODIUM_STATIC=1")
add_dependencies(quorix_sodium_mingw libsodium_mingw)
