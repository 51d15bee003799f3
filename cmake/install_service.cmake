# Run by `cmake --install` after the programs are in place, on what install_prepare.cmake found
# (the root, the staged root, the modes, the masthead given): the settings template, the
# masthead and the service files, which name the root installed to. Every file goes through
# file(INSTALL), which puts DESTDIR before the destination, lists the file in the manifest and
# gives the file its mode before anyone else can open it.
# The template the agent makes its settings file from; one already there may hold the
# deployment's own defaults and stays.
set(template "${staged}/var/opt/TVKClient/tvkclient.config.default")
# What is there already and kept; an earlier installation's list may name it (see below).
set(kept "")
if(EXISTS "${template}")
  message(STATUS "Keeping the settings template: ${template}")
  list(APPEND kept "${root}/var/opt/TVKClient/tvkclient.config.default")
else()
  file(INSTALL "${TVK_SERVICE_SOURCE}/tvkclient.config.default" DESTINATION "${root}/var/opt/TVKClient"
       PERMISSIONS ${file_mode})
endif()

# The deployment's masthead: only the one given. Without it the agent cannot start, so the
# installation says so; it never makes keys of its own.
set(masthead "${staged}/etc/opt/TVKClient/vuzazuvede.kvmh")
set(masthead_ready TRUE)
if(NOT masthead_given STREQUAL "")
  file(INSTALL "${masthead_given}" DESTINATION "${root}/etc/opt/TVKClient" RENAME vuzazuvede.kvmh
       PERMISSIONS ${file_mode})
elseif(EXISTS "${masthead}")
  message(STATUS "Keeping the masthead: ${masthead}")
  list(APPEND kept "${root}/etc/opt/TVKClient/vuzazuvede.kvmh")
else()
  set(masthead_ready FALSE)
endif()

# The service files name the root; "/" is the empty root, which the unit does not mention.
if(root STREQUAL "")
  set(TVK_ROOT "")
  set(TVK_ROOT_ENVIRONMENT "")
else()
  set(TVK_ROOT "${root}")
  set(TVK_ROOT_ENVIRONMENT "Environment=TVK_ROOT=${root}\n")
endif()
string(MD5 work_name "${staged}")
set(work "${TVK_SERVICE_WORK}/${work_name}")
foreach(pair "tvkclient.init.in;tvkclient" "tvkclient.service.in;tvkclient.service")
  list(GET pair 0 source)
  list(GET pair 1 name)
  file(READ "${TVK_SERVICE_SOURCE}/${source}" text)
  string(CONFIGURE "${text}" text @ONLY)
  file(WRITE "${work}/${name}" "${text}")
endforeach()
file(INSTALL "${work}/tvkclient" DESTINATION "${root}/etc/init.d"
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(INSTALL "${work}/tvkclient.service" DESTINATION "${root}/etc/systemd/system" PERMISSIONS ${file_mode})

# The installation's own list of what it put in place, for uninstall.sh: it stays with the
# programs, so that uninstalling needs no build folder.
# It names the paths as installed, without DESTDIR, as the manifest does.
# A kept file stays on the list when the earlier installation's list named it: one the user put
# there is theirs.
set(installed ${CMAKE_INSTALL_MANIFEST_FILES})
set(earlier_list "${staged}/opt/TVKClient/install_manifest.txt")
if(EXISTS "${earlier_list}")
  file(STRINGS "${earlier_list}" earlier)
  foreach(file IN LISTS kept)
    list(FIND earlier "${file}" at)
    if(at GREATER -1)
      list(APPEND installed "${file}")
    endif()
  endforeach()
endif()
string(REPLACE ";" "\n" installed "${installed}\n")
# Written beside the build's copies of the service files and installed from there: file(WRITE)
# would make it open to everyone until it is given its mode.
file(WRITE "${work}/install_manifest.txt" "${installed}")
file(INSTALL "${work}/install_manifest.txt" DESTINATION "${root}/opt/TVKClient" PERMISSIONS ${file_mode})

# The unit is new to a running systemd until it reloads its units.
if(root STREQUAL "")
  set(start "systemctl daemon-reload && systemctl enable --now tvkclient   (without systemd: /etc/init.d/tvkclient start)")
else()
  set(start "${root}/etc/init.d/tvkclient start   (the agent runs with TVK_ROOT=${root})")
endif()
string(CONCAT no_masthead "No masthead was given (MASTHEAD=file): the service cannot start until the deployment's "
       "masthead is in place at ${root}/etc/opt/TVKClient/vuzazuvede.kvmh.")
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  # Staged files are not on this system: nothing runs until they are copied to their root.
  set(staged_note "TVKClient is staged in $ENV{DESTDIR}, not installed on this system.")
  set(then "Once the staged files are in place under ${root}/, start it with: ${start}")
  if(masthead_ready)
    message(STATUS "${staged_note} ${then}")
  else()
    message(NOTICE "${staged_note}\n${no_masthead}\n${then}")
  endif()
elseif(masthead_ready)
  message(STATUS "TVKClient is installed. Start it with: ${start}")
else()
  message(NOTICE "${no_masthead}\nThen start it with: ${start}")
endif()
