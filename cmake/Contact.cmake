# The build's contact e-mail address, norwik_email, the maintainer's name,
# norwik_maintainer_name, and the User-Agent's contact,
# norwik_user_agent_contact.
#
# The banner's e-mail line and the package's Maintainer field carry
# norwik_email, so it is never empty: NORWIK_EMAIL when set; else the
# builder's, found as Debian's tools find a maintainer's: DEBEMAIL, then
# EMAIL (either may be "Name <address>"), then NORWIK_BUILDER_EMAIL (the
# USER@HOST that a script found), then USER@HOST of the machine that
# configures the build.
#
# The User-Agent goes to DNSPod, the echo services and the push services: it
# carries an address only when the person building gave one, NORWIK_EMAIL,
# never a guessed one (that would send the builder's login and host name).

set(NORWIK_BUILDER_EMAIL "" CACHE STRING
    "The builder's USER@HOST as a script found it: the guess after DEBEMAIL and EMAIL")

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

# "Name <address>" or "address": the address, and the name if there is one.
function(norwik_split_address value out_address out_name)
  set(name "")
  if(value MATCHES "^(.*)<([^<>]+)>[ \t]*$")
    string(STRIP "${CMAKE_MATCH_1}" name)
    set(value "${CMAKE_MATCH_2}")
  endif()
  string(STRIP "${value}" value)
  set(${out_address} "${value}" PARENT_SCOPE)
  set(${out_name} "${name}" PARENT_SCOPE)
endfunction()

norwik_split_address("${NORWIK_EMAIL}" norwik_user_agent_contact norwik_email_name)
set(norwik_email "${norwik_user_agent_contact}")
foreach(guess "$ENV{DEBEMAIL}" "$ENV{EMAIL}" "${NORWIK_BUILDER_EMAIL}")
  if(NOT norwik_email AND NOT "${guess}" STREQUAL "")
    norwik_split_address("${guess}" norwik_email norwik_email_name)
  endif()
endforeach()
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
if(norwik_user_agent_contact)
  message(STATUS "norwik contact: ${norwik_maintainer_name} <${norwik_email}>, also in the User-Agent")
else()
  message(STATUS "norwik contact: ${norwik_maintainer_name} <${norwik_email}>; "
                 "the User-Agent names none (NORWIK_EMAIL would)")
endif()
