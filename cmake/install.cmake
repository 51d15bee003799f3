# What `cmake --install` (and `make install`) lays out: the programs where the agent's fixed
# paths expect them, its folders, the settings template, the deployment's masthead when one is
# given, the init script its own restart runs and the systemd unit. The install prefix is the
# root those fixed paths hang from: "/" unless another is given, under which the agent runs
# with TVK_ROOT set to it (the init script and the unit say so). DESTDIR stages as usual.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "The root the agent's fixed paths hang from" FORCE)
endif()
# Folders the copies below make get 0755 whatever the umask of the one installing.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

set(tvk_install_programs TVKClient evalq)
foreach(program TVKClientUI xevalq)
  if(TARGET ${program})
    list(APPEND tvk_install_programs ${program})
  endif()
endforeach()
# Before anything is copied: the masthead given is one the agent loads, and the folders exist
# with their modes (install_prepare.cmake). install_service.cmake goes on from what it found.
install(CODE "set(TVK_SERVICE_SOURCE \"${PROJECT_SOURCE_DIR}/service\")
set(TVK_SERVICE_WORK \"${PROJECT_BINARY_DIR}/service\")
set(TVK_MASTHEAD_CHECK \"$<TARGET_FILE:masthead_check>\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_prepare.cmake)
install(TARGETS ${tvk_install_programs} RUNTIME DESTINATION opt/TVKClient/bin)
# The service inspectors of the agent and evalq load the stand-in beside the running program.
install(TARGETS scf_standin LIBRARY DESTINATION opt/TVKClient/bin)
if(TARGET TVKClientUI)
  # The launcher the agent runs in a user's session: the client under that name, as a link.
  install(FILES ${PROJECT_BINARY_DIR}/bin/XTVKClientUI DESTINATION opt/TVKClient/bin)
endif()
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_service.cmake)
# The agent's tests install the build: everything installed is built before them.
if(TARGET agent_tests)
  add_dependencies(agent_tests ${tvk_install_programs} scf_standin masthead_check)
endif()
