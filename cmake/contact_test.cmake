# Checks cmake/Contact.cmake: which address the banner and the package's
# maintainer get, and that the User-Agent gets only one given for the build.
#   cmake -P cmake/contact_test.cmake
cmake_minimum_required(VERSION 3.25)

# Configures the contact with NORWIK_EMAIL, DEBEMAIL, EMAIL and
# NORWIK_BUILDER_EMAIL as given (USER=builder, no DEBFULLNAME), and checks
# the address (a regular expression), the User-Agent's contact and the
# maintainer's name.
function(check_contact given debemail email builder want_email want_contact want_name)
  set(NORWIK_EMAIL "${given}")
  set(NORWIK_MAINTAINER_NAME "")
  set(NORWIK_BUILDER_EMAIL "${builder}")
  set(ENV{DEBEMAIL} "${debemail}")
  set(ENV{EMAIL} "${email}")
  set(ENV{DEBFULLNAME} "")
  set(ENV{USER} builder)
  include(${CMAKE_CURRENT_LIST_DIR}/Contact.cmake)
  set(case "NORWIK_EMAIL='${given}' DEBEMAIL='${debemail}' EMAIL='${email}' builder='${builder}'")
  if(NOT norwik_email MATCHES "^${want_email}$"
     OR NOT norwik_user_agent_contact STREQUAL want_contact
     OR NOT norwik_maintainer_name STREQUAL want_name)
    message(SEND_ERROR "${case}: got address '${norwik_email}', User-Agent contact "
                       "'${norwik_user_agent_contact}', name '${norwik_maintainer_name}'; want "
                       "'${want_email}', '${want_contact}', '${want_name}'")
  endif()
endfunction()

#             NORWIK_EMAIL           DEBEMAIL               EMAIL         builder
#             -> address                 User-Agent contact     name
check_contact("me@example.org"       "deb@example.org"      ""            ""
              "me@example.org"           "me@example.org"       "builder")
check_contact("Me <me@example.org>"  ""                     ""            "b@vm"
              "me@example.org"           "me@example.org"       "Me")
# Guessed addresses: the banner's and the maintainer's, never the User-Agent's.
check_contact(""                     "Deb <deb@example.org>" "e@example.org" "b@vm"
              "deb@example.org"          ""                     "Deb")
check_contact(""                     ""                     "e@example.org" "b@vm"
              "e@example.org"            ""                     "builder")
check_contact(""                     ""                     ""            "root@vm"
              "root@vm"                  ""                     "builder")
check_contact(""                     ""                     ""            ""
              "builder@.+"               ""                     "builder")
