# Compiler settings shared by every target: warnings as an INTERFACE target that
# each target links privately, sanitizers for the whole build (every object must
# be instrumented alike, so they are global).

add_library(norwik_warnings INTERFACE)
target_compile_options(norwik_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  $<$<BOOL:${NORWIK_WERROR}>:-Werror>)
# On 32-bit ARM, gcc notes each std::map iterator passed by value that GCC 7.1
# passed differently: only code built by a compiler older than that could
# disagree, and nothing here links with such code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  target_compile_options(norwik_warnings INTERFACE -Wno-psabi)
endif()

add_compile_definitions($<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)

# 64-bit file offsets everywhere (harmless on 64-bit targets).
add_compile_definitions(_FILE_OFFSET_BITS=64)

# 64-bit time_t on 32-bit targets, for the code we ship (glibc 2.34 and
# later; NetBSD has it always). Only for our own targets: the test support
# calls libraries (cpp-httplib) whose interfaces take a time_t of the
# system's default size, and our own headers carry no time_t.
add_library(norwik_time64 INTERFACE)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_compile_definitions(norwik_time64 INTERFACE _TIME_BITS=64)
endif()

if(NORWIK_SANITIZE)
  list(JOIN NORWIK_SANITIZE "," _norwik_sanitizers)
  add_compile_options(-fsanitize=${_norwik_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_norwik_sanitizers})
endif()
