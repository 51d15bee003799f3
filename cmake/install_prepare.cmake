# Run by `cmake --install` before anything is copied: the root installed to, the masthead named
# by MASTHEAD (in the environment), which must be one the agent of this build loads, and the
# folders, each made with its mode whatever the umask. A refusal here leaves nothing behind.
# The variables set here serve install_service.cmake, which runs in the same scope.
# "/" may reach here as "", which is the same root.
set(root "${CMAKE_INSTALL_PREFIX}")
if(NOT root STREQUAL "" AND NOT IS_ABSOLUTE "${root}")
  get_filename_component(root "${root}" ABSOLUTE)
endif()
string(REGEX REPLACE "/+$" "" root "${root}")
# The init script quotes the root and the unit takes it as it stands.
if(root MATCHES "[] \t\n'\"\\$%`;[]")
  message(FATAL_ERROR "The install prefix ${root} holds characters the service files cannot carry.")
endif()
set(staged "$ENV{DESTDIR}${root}")
set(folder_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Installed programs carry no debug information (it stays in the build folder); UNSTRIPPED=1 in
# the environment keeps it.
if(NOT "$ENV{UNSTRIPPED}" STREQUAL "1")
  set(CMAKE_INSTALL_DO_STRIP 1)
endif()

# The deployment's masthead, checked as the agent checks it at its start, with the certificates
# this build gives the agent.
set(masthead_given "")
if(NOT "$ENV{MASTHEAD}" STREQUAL "")
  get_filename_component(masthead_given "$ENV{MASTHEAD}" ABSOLUTE)
  if(NOT EXISTS "${masthead_given}" OR IS_DIRECTORY "${masthead_given}")
    message(FATAL_ERROR "MASTHEAD=$ENV{MASTHEAD} names no masthead file. Nothing was installed.")
  endif()
  if(NOT EXISTS "${TVK_MASTHEAD_CHECK}")
    message(FATAL_ERROR "MASTHEAD=$ENV{MASTHEAD} cannot be checked: ${TVK_MASTHEAD_CHECK} is not built "
                        "(build the target masthead_check). Nothing was installed.")
  endif()
  # The reason is on standard output; what the settings reader says of a root not installed yet
  # is not.
  execute_process(COMMAND "${TVK_MASTHEAD_CHECK}" "${masthead_given}" RESULT_VARIABLE refused
                  OUTPUT_VARIABLE reason OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE said)
  if(NOT refused EQUAL 0)
    if(reason STREQUAL "")
      set(reason "the check ended with ${refused}: ${said}")
    endif()
    message(FATAL_ERROR "MASTHEAD=$ENV{MASTHEAD} is not a masthead the agent can start with: ${reason}. "
                        "Nothing was installed.")
  endif()
endif()

# Makes `folder` and each parent it lacks with mode 0755 (mkdir -m: never more open than that,
# not even for a moment); folders already there keep their modes.
function(tvk_make_folder folder)
  if(IS_DIRECTORY "${folder}" OR folder STREQUAL "")
    return()
  endif()
  get_filename_component(parent "${folder}" DIRECTORY)
  if(NOT parent STREQUAL folder)
    tvk_make_folder("${parent}")
  endif()
  execute_process(COMMAND mkdir -m 0755 -- "${folder}" RESULT_VARIABLE failed ERROR_VARIABLE reason)
  if(failed AND NOT IS_DIRECTORY "${folder}")
    message(FATAL_ERROR "Cannot make ${folder}: ${reason}")
  endif()
endfunction()
foreach(folder opt/TVKClient/bin etc/opt/TVKClient var/opt/TVKClient etc/init.d etc/systemd/system)
  tvk_make_folder("${staged}/${folder}")
endforeach()
# The agent's own folders get the mode it makes its own with (its umask is 022).
foreach(folder opt/TVKClient opt/TVKClient/bin etc/opt/TVKClient var/opt/TVKClient)
  file(CHMOD "${staged}/${folder}" DIRECTORY_PERMISSIONS ${folder_mode})
endforeach()
