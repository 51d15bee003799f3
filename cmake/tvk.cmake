# Helpers that give every folder of the tree the same shape:
#   tvk_add_library(name [FOR_SIZE] DEPS ... EXTERNAL ...)  one object library per folder, sources
#                                                 globbed from the folder (tests/, bench/, fuzz/
#                                                 excluded);
#   tvk_add_tests(name [COST seconds] DEPS ...)    one GoogleTest binary from <folder>/tests; COST
#                                                 orders a cold run (see cmake/test_costs.cmake);
#   tvk_add_benchmark(name SOURCES ...)            a Google Benchmark program from <folder>/bench;
#   tvk_add_program(name [SHARED_RUNTIME] SOURCES ... DEPS ...)  an executable.
#
# Relevance types, properties and casts register themselves from static initialisers of files
# that nothing else references. A static archive would let the linker drop those objects, so
# every project library is an OBJECT library, and each program or test binary links the object
# files of every project library it needs, directly or through others (the closure below).

# The project libraries `names` need, themselves included, each once.
function(tvk_closure out)
  set(result "")
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending lib)
    if(lib IN_LIST result)
      continue()
    endif()
    list(APPEND result ${lib})
    get_property(deps GLOBAL PROPERTY TVK_DEPS_${lib})
    # A library already taken or waiting would be skipped when its turn came: the order stays.
    foreach(dep IN LISTS deps)
      if(NOT dep IN_LIST result AND NOT dep IN_LIST pending)
        list(APPEND pending ${dep})
      endif()
    endforeach()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Links the object files of `libs` and of everything they need into the binary `target`.
function(tvk_link_internal target scope)
  tvk_closure(all ${ARGN})
  if(all)
    target_link_libraries(${target} PRIVATE ${all})
  endif()
endfunction()

# FOR_SIZE: the library is the service's own code (its loop, registration, reports, actions,
# transfers, the user interface), which runs a little of everything and seldom for long. Optimised
# builds compile it for size: about half the code, and 0.9 MB less of it resident in an idle
# agent. The engines that evaluate, parse and convert (text, data, xml, relevance, inspectors,
# query, site content) and the HTTP server stay compiled for speed: the engines' benchmarks run
# 1.2 to 3 times slower at -Os, and the server's is held beside nginx. Debug builds and the
# quick build of `make run` keep one level for all.
option(TVK_SERVICE_FOR_SIZE "Compile the service's own libraries for size in optimised builds" ON)
set(TVK_FOR_SIZE OFF)
if(TVK_SERVICE_FOR_SIZE AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$"
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(TVK_FOR_SIZE ON)
endif()

function(tvk_add_library name)
  cmake_parse_arguments(ARG "FOR_SIZE" "" "DEPS;EXTERNAL;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    list(FILTER sources EXCLUDE REGEX "/(tests|bench|fuzz)/")
    # A subfolder with a CMakeLists.txt of its own is a library of its own.
    file(GLOB_RECURSE nested LIST_DIRECTORIES false ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    foreach(file IN LISTS nested)
      get_filename_component(dir ${file} DIRECTORY)
      list(FILTER sources EXCLUDE REGEX "^${dir}/")
    endforeach()
  endif()
  add_library(${name} OBJECT ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  set(for_size OFF)
  if(ARG_FOR_SIZE AND TVK_FOR_SIZE)
    set(for_size ON)
    target_compile_options(${name} PRIVATE -Os)
  endif()
  tvk_use_precompiled_headers(${name} ${for_size})
  set_property(GLOBAL PROPERTY TVK_DEPS_${name} ${ARG_DEPS})
  if(ARG_DEPS)
    # Usage requirements (include folders, external libraries) only; objects come at the final link.
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  if(ARG_EXTERNAL)
    target_link_libraries(${name} PUBLIC ${ARG_EXTERNAL})
  endif()
endfunction()

function(tvk_add_tests name)
  if(NOT TVK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "COST" "DEPS;EXTERNAL;NOT_UNDER_TSAN" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/data/")
  if(NOT sources)
    return()
  endif()
  set(exe ${name}_tests)
  add_executable(${exe} ${sources})
  tvk_link_internal(${exe} PRIVATE ${name} ${ARG_DEPS})
  target_link_libraries(${exe} PRIVATE GTest::gtest GTest::gtest_main ${ARG_EXTERNAL})
  # Each test program links whole libraries: what none of its code reaches stays out, and the
  # relative relocations are packed (under the sanitizers, whose per-check records are mostly
  # pointers, they were a third of each program). The three trees CI builds side by side must
  # fit the free disk. Sections reached only through __start_/__stop_ stay in (no start-stop-gc).
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_link_options(${exe} PRIVATE -Wl,--gc-sections)
  endif()
  if(TVK_HAVE_PACKED_RELOCATIONS)
    target_link_options(${exe} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
  target_compile_definitions(${exe} PRIVATE
      TVK_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      TVK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      TVK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # A disabled test is a child-process entry point that another test of the binary runs. A
  # binary of end-to-end tests, which mostly wait, gives each a cost, so that a cold run starts
  # them all before the quick ones, which then fill the places they leave.
  set(cost)
  if(ARG_COST)
    set(cost COST ${ARG_COST})
  endif()
  # Tests that wait for minutes on the agent's own pace and race no threads of their own
  # (NOT_UNDER_TSAN, gtest patterns) stay out of the ThreadSanitizer suite, the longest of the
  # three: the other two run them.
  set(filter "-*.DISABLED_*:DISABLED_*")
  if(TVK_SANITIZE MATCHES "thread")
    foreach(pattern IN LISTS ARG_NOT_UNDER_TSAN)
      string(APPEND filter ":${pattern}")
    endforeach()
  endif()
  # The discovered names are listed under one variable name in every folder, where
  # cmake/test_costs.cmake gives the tests of a generated table a cost by pattern.
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60
      TEST_FILTER "${filter}"
      TEST_LIST tvk_discovered_tests
      PROPERTIES ${cost} ENVIRONMENT "LC_ALL=C.UTF-8" ENVIRONMENT_MODIFICATION "TVK_ROOT=unset:")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_SOURCE_DIR}/cmake/test_costs.cmake)
endfunction()

function(tvk_add_benchmark name)
  if(NOT TVK_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;EXTERNAL" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tvk_link_internal(${name} PRIVATE ${ARG_DEPS})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_EXTERNAL})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

# A libFuzzer target, built only with TVK_FUZZ (the "fuzz" preset, clang).
option(TVK_FUZZ "Build the libFuzzer targets (clang only)" OFF)
function(tvk_add_fuzz name)
  if(NOT TVK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tvk_link_internal(${name} PRIVATE ${ARG_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# The programs carry the C++ runtime (libstdc++, libgcc) inside: loading and binding the shared
# runtime is most of what an empty C++ program costs to start, and the tools start often. The
# sanitizer builds keep the shared runtime their own runtimes expect; a library loaded later
# that is written in C++ brings its own copy, behind its C interface. A long-running program
# (SHARED_RUNTIME) starts once and links the system's shared runtime: its pages are shared with
# every other C++ process, and with the copy ICU loads into it anyway, instead of adding half
# a megabyte of private text.
set(tvk_static_runtime ON)
if(TVK_SANITIZE OR TVK_FUZZ)
  set(tvk_static_runtime OFF)
endif()
option(TVK_STATIC_CXX_RUNTIME "Link the programs with the C++ runtime inside" ${tvk_static_runtime})

# The programs' relative relocations packed as bitmaps: the loader applies some 15,000 pointer
# fix-ups from a table of a few kilobytes instead of walking 350 KB of records at every start.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" TVK_HAVE_PACKED_RELOCATIONS)
check_linker_flag(CXX "-Wl,-z,start-stop-gc" TVK_HAVE_START_STOP_GC)

function(tvk_add_program name)
  cmake_parse_arguments(ARG "SHARED_RUNTIME" "OUTPUT_NAME" "SOURCES;DEPS;EXTERNAL" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tvk_link_internal(${name} PRIVATE ${ARG_DEPS})
  if(TVK_STATIC_CXX_RUNTIME AND NOT ARG_SHARED_RUNTIME)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  if(TVK_HAVE_PACKED_RELOCATIONS)
    target_link_options(${name} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
  # Sections no program code reaches stay out; the registrations of static initialisers are
  # reached through .init_array, which the linker always keeps. A section's __start_ and
  # __stop_ symbols do not keep its parts: of the lazily bound libraries' function records only
  # those of the functions the program calls remain.
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_link_options(${name} PRIVATE -Wl,--gc-sections)
    if(TVK_HAVE_START_STOP_GC)
      target_link_options(${name} PRIVATE -Wl,-z,start-stop-gc)
    endif()
  endif()
  if(ARG_EXTERNAL)
    target_link_libraries(${name} PRIVATE ${ARG_EXTERNAL})
  endif()
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()
