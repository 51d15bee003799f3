# The standard library headers nearly every file of the tree reads, parsed once per build into a
# precompiled header instead of once per file: reading them was most of what a file cost.
# One header serves every library (their objects share one set of flags) and one more, with
# GoogleTest, every test binary (built as position-independent executables). Only standard and
# system headers belong here: a header of the tree would make every file see it unasked. The
# names stay in angle brackets, so the generated header names no folder of this clone and a
# clone elsewhere still hits the compiler cache.
#
# Clang is left out: it takes a precompiled header through options that ccache passes on as they
# are, absolute folder and all, so a clone elsewhere would miss the cache on every file.
set(tvk_precompile ON)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(tvk_precompile OFF)
endif()
option(TVK_PRECOMPILED_HEADERS "Parse the common standard library headers once per build" ${tvk_precompile})

set(TVK_PRECOMPILED_STANDARD_HEADERS
    <algorithm> <array> <atomic> <cerrno> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <exception> <functional> <limits> <map> <memory> <mutex> <new> <optional> <ostream> <set>
    <span> <stdexcept> <string> <string_view> <system_error> <tuple> <unordered_map> <utility>
    <vector>)

if(TVK_PRECOMPILED_HEADERS)
  # The owners of the two headers compile nothing of their own; CMake builds a header only for a
  # target with a source.
  set(owner_source ${PROJECT_BINARY_DIR}/precompiled_headers.cpp)
  file(CONFIGURE OUTPUT ${owner_source} CONTENT "// Owner of the shared precompiled headers.\n")
  add_library(tvk_precompiled_library OBJECT ${owner_source})
  target_precompile_headers(tvk_precompiled_library PRIVATE ${TVK_PRECOMPILED_STANDARD_HEADERS})

  if(TVK_BUILD_TESTS)
    add_library(tvk_precompiled_tests OBJECT ${owner_source})
    set_target_properties(tvk_precompiled_tests PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(tvk_precompiled_tests PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    target_link_libraries(tvk_precompiled_tests PRIVATE GTest::gtest)
    # The tests also write files, wait and time much more than the libraries do.
    target_precompile_headers(tvk_precompiled_tests PRIVATE ${TVK_PRECOMPILED_STANDARD_HEADERS}
                              <chrono> <filesystem> <fstream> <sstream> <thread> <gtest/gtest.h>)
  endif()
endif()

# `target` (a library, or with TESTS a test binary) compiles with the shared precompiled header.
function(tvk_use_precompiled_headers target)
  cmake_parse_arguments(ARG "TESTS" "" "" ${ARGN})
  if(NOT TVK_PRECOMPILED_HEADERS)
    return()
  endif()
  set(owner tvk_precompiled_library)
  if(ARG_TESTS)
    set(owner tvk_precompiled_tests)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
  # A precompiled header the compiler cannot use falls back to reading the headers, silently
  # unless asked: a flag that differs from the header's shows as a warning.
  target_compile_options(${target} PRIVATE -Winvalid-pch)
endfunction()
