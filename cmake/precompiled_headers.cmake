# The standard library headers nearly every file of the tree reads, parsed once per build into a
# precompiled header instead of once per file: reading them was most of what a file cost.
# One header serves every library (their objects share one set of flags). Only standard
# headers belong here: a header of the tree would make every file see it unasked. The names
# stay in angle brackets, so the generated header names no folder of this clone and a clone
# elsewhere still hits the compiler cache.
#
# The test binaries read their headers as before: GCC 12 built with <string> precompiled finds
# dozens of out-of-bounds copies in the tests' chains of string concatenations that it does not
# find when it reads the header.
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
  # The header's owner compiles nothing of its own; CMake builds a header only for a target with
  # a source.
  set(owner_source ${PROJECT_BINARY_DIR}/precompiled_headers.cpp)
  file(CONFIGURE OUTPUT ${owner_source} CONTENT "// Owner of the libraries' precompiled header.\n")
  add_library(tvk_precompiled_library OBJECT ${owner_source})
  target_precompile_headers(tvk_precompiled_library PRIVATE ${TVK_PRECOMPILED_STANDARD_HEADERS})
  # The libraries compiled for size need a header built at their optimisation level.
  if(TVK_FOR_SIZE)
    add_library(tvk_precompiled_library_for_size OBJECT ${owner_source})
    target_compile_options(tvk_precompiled_library_for_size PRIVATE -Os)
    target_precompile_headers(tvk_precompiled_library_for_size PRIVATE ${TVK_PRECOMPILED_STANDARD_HEADERS})
  endif()
endif()

# The library `target` compiles with the shared precompiled header (the one built for size when
# `for_size` is true).
function(tvk_use_precompiled_headers target for_size)
  if(NOT TVK_PRECOMPILED_HEADERS)
    return()
  endif()
  if(for_size)
    target_precompile_headers(${target} REUSE_FROM tvk_precompiled_library_for_size)
  else()
    target_precompile_headers(${target} REUSE_FROM tvk_precompiled_library)
  endif()
  # A precompiled header the compiler cannot use falls back to reading the headers, silently
  # unless asked: a flag that differs from the header's shows as a warning.
  target_compile_options(${target} PRIVATE -Winvalid-pch)
endfunction()
