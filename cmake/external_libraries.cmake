# The shared C libraries the tree calls, as the targets TVK::Crypto, TVK::SSL, TVK::SQLite3,
# TVK::ZLIB, TVK::UUID and TVK::ICU. On x86-64 Linux each is bound on its first call
# (platform/lazy_binding.h): a program start maps none of them, and a run that never calls into
# one never loads it. They stay the system's shared libraries, opened by the soname linked
# against. Elsewhere, or with TVK_LAZY_BINDING off, they are linked the ordinary way.
find_package(OpenSSL 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(PkgConfig REQUIRED)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)

set(tvk_lazy_supported OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(tvk_lazy_supported ON)
endif()
option(TVK_LAZY_BINDING "Bind the shared C libraries on first use (x86-64 Linux)" ${tvk_lazy_supported})
if(TVK_LAZY_BINDING AND NOT tvk_lazy_supported)
  message(STATUS "TVK_LAZY_BINDING needs x86-64 Linux: the C libraries are linked at load")
  set(TVK_LAZY_BINDING OFF)
endif()

# The library file an imported target links.
function(tvk_library_file out imported)
  foreach(property IMPORTED_LOCATION IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_RELWITHDEBINFO
                   IMPORTED_LOCATION_NOCONFIG INTERFACE_LINK_LIBRARIES)
    get_target_property(value ${imported} ${property})
    if(value)
      list(GET value 0 file)
      if(IS_ABSOLUTE "${file}")
        set(${out} "${file}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  message(FATAL_ERROR "no library file for ${imported}")
endfunction()

# A static library of the stubs that bind `library_file` on first use under the short `name`;
# SONAME overrides the one the file names (tests make a library that cannot be loaded this way).
function(tvk_add_lazy_library target name library_file)
  cmake_parse_arguments(ARG "" "SONAME" "" ${ARGN})
  set(generated ${PROJECT_BINARY_DIR}/lazy_binding/${name}.cpp)
  set(options --name ${name} --library ${library_file} --output ${generated})
  if(ARG_SONAME)
    list(APPEND options --soname ${ARG_SONAME})
  endif()
  if(CMAKE_NM)
    list(APPEND options --nm ${CMAKE_NM})
  endif()
  if(CMAKE_READELF)
    list(APPEND options --readelf ${CMAKE_READELF})
  endif()
  add_custom_command(OUTPUT ${generated}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/lazy_binding.py ${options}
      DEPENDS ${PROJECT_SOURCE_DIR}/cmake/lazy_binding.py ${library_file}
      COMMENT "Writing the first-use stubs of ${name}"
      VERBATIM)
  add_library(${target} STATIC ${generated})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${CMAKE_DL_LIBS})
endfunction()

# TVK::<alias>: the headers of `imported`, with its functions bound on first use.
function(tvk_external_library alias name imported)
  cmake_parse_arguments(ARG "" "" "ALSO" ${ARGN})
  if(TVK_LAZY_BINDING)
    tvk_library_file(file ${imported})
    tvk_add_lazy_library(tvk_lazy_${name} ${name} ${file})
    foreach(target IN ITEMS ${imported} ${ARG_ALSO})
      get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
      if(includes)
        target_include_directories(tvk_lazy_${name} SYSTEM INTERFACE ${includes})
      endif()
    endforeach()
    add_library(TVK::${alias} ALIAS tvk_lazy_${name})
  else()
    add_library(tvk_external_${name} INTERFACE)
    target_link_libraries(tvk_external_${name} INTERFACE ${imported} ${ARG_ALSO})
    add_library(TVK::${alias} ALIAS tvk_external_${name})
  endif()
endfunction()

tvk_external_library(Crypto crypto OpenSSL::Crypto)
tvk_external_library(SSL ssl OpenSSL::SSL)
tvk_external_library(SQLite3 sqlite3 SQLite::SQLite3)
tvk_external_library(ZLIB z ZLIB::ZLIB)
tvk_external_library(UUID uuid PkgConfig::UUID)
# The tree calls the common library only; the others come in with it.
tvk_external_library(ICU icuuc ICU::uc ALSO ICU::i18n ICU::data)

# yaml-cpp as TVK::YAML, from its static archive where the system has one: the library is C++,
# so as a shared library it would also pull the shared C++ runtime into every program start
# (see TVK_STATIC_CXX_RUNTIME in cmake/tvk.cmake).
find_package(yaml-cpp REQUIRED)
find_library(TVK_YAML_ARCHIVE NAMES libyaml-cpp.a)
if(TVK_YAML_ARCHIVE)
  add_library(tvk_external_yaml STATIC IMPORTED GLOBAL)
  set_target_properties(tvk_external_yaml PROPERTIES IMPORTED_LOCATION ${TVK_YAML_ARCHIVE})
  get_target_property(yaml_includes yaml-cpp INTERFACE_INCLUDE_DIRECTORIES)
  if(yaml_includes)
    set_target_properties(tvk_external_yaml PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${yaml_includes}")
  endif()
  add_library(TVK::YAML ALIAS tvk_external_yaml)
else()
  add_library(TVK::YAML ALIAS yaml-cpp)
endif()
