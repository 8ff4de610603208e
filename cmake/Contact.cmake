# The build's contact e-mail address, norwik_email, and the maintainer's
# name, norwik_maintainer_name. The banner's e-mail line, the User-Agent and
# the package's Maintainer field all carry the address, so it is never
# empty: NORWIK_EMAIL when set; else the builder's, found as Debian's tools
# find a maintainer's: DEBEMAIL, then EMAIL (either may be "Name <address>"),
# then USER@HOST of the machine that configures the build.

# The user name and host name of this build.
function(norwik_builder out_user out_host)
  set(user "$ENV{USER}")
  if(NOT user)
    execute_process(COMMAND id -un OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
  endif()
  if(NOT user)
    set(user root)
  endif()
  cmake_host_system_information(RESULT host QUERY FQDN)
  if(NOT host)
    cmake_host_system_information(RESULT host QUERY HOSTNAME)
  endif()
  if(NOT host)
    set(host localhost)
  endif()
  set(${out_user} "${user}" PARENT_SCOPE)
  set(${out_host} "${host}" PARENT_SCOPE)
endfunction()

set(norwik_email "${NORWIK_EMAIL}")
set(norwik_email_name "")
if(NOT norwik_email)
  foreach(variable DEBEMAIL EMAIL)
    if(NOT norwik_email AND NOT "$ENV{${variable}}" STREQUAL "")
      set(norwik_email "$ENV{${variable}}")
    endif()
  endforeach()
endif()
# "Name <address>": the address, and the name for the maintainer.
if(norwik_email MATCHES "^(.*)<([^<>]+)>[ \t]*$")
  string(STRIP "${CMAKE_MATCH_1}" norwik_email_name)
  set(norwik_email "${CMAKE_MATCH_2}")
endif()
norwik_builder(norwik_user norwik_host)
if(NOT norwik_email)
  set(norwik_email "${norwik_user}@${norwik_host}")
endif()

set(norwik_maintainer_name "${NORWIK_MAINTAINER_NAME}")
foreach(candidate "$ENV{DEBFULLNAME}" "${norwik_email_name}" "${norwik_user}")
  if(NOT norwik_maintainer_name AND NOT "${candidate}" STREQUAL "")
    set(norwik_maintainer_name "${candidate}")
  endif()
endforeach()
message(STATUS "norwik contact: ${norwik_maintainer_name} <${norwik_email}>")
