# What `cmake --install` (and `make install`) lays out: the programs where the agent's fixed
# paths expect them, its folders, the settings template, the deployment's masthead when one is
# given, the init script its own restart runs and the systemd unit. The install prefix is the
# root those fixed paths hang from: "/" unless another is given, under which the agent runs
# with TVK_ROOT set to it (the init script and the unit say so). DESTDIR stages as usual.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "The root the agent's fixed paths hang from" FORCE)
endif()

set(tvk_install_programs TVKClient evalq)
foreach(program TVKClientUI xevalq)
  if(TARGET ${program})
    list(APPEND tvk_install_programs ${program})
  endif()
endforeach()
install(TARGETS ${tvk_install_programs} RUNTIME DESTINATION opt/TVKClient/bin)
# The service inspectors of the agent and evalq load the stand-in beside the running program.
install(TARGETS scf_standin LIBRARY DESTINATION opt/TVKClient/bin)
if(TARGET TVKClientUI)
  # The launcher the agent runs in a user's session: the client under that name, as a link.
  install(FILES ${PROJECT_BINARY_DIR}/bin/XTVKClientUI DESTINATION opt/TVKClient/bin)
endif()
install(CODE "set(TVK_SERVICE_SOURCE \"${PROJECT_SOURCE_DIR}/service\")
set(TVK_SERVICE_WORK \"${PROJECT_BINARY_DIR}/service\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_service.cmake)
# The agent's tests install the build: everything installed is built before them.
if(TARGET agent_tests)
  add_dependencies(agent_tests ${tvk_install_programs} scf_standin)
endif()
