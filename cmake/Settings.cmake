# Compiler settings shared by every target: warnings as an INTERFACE target that
# each target links privately, sanitizers for the whole build (every object must
# be instrumented alike, so they are global).

add_library(norwik_warnings INTERFACE)
target_compile_options(norwik_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  $<$<BOOL:${NORWIK_WERROR}>:-Werror>)

add_compile_definitions($<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)

# 64-bit file offsets and time on 32-bit targets; harmless on 64-bit ones.
add_compile_definitions(_FILE_OFFSET_BITS=64)

if(NORWIK_SANITIZE)
  list(JOIN NORWIK_SANITIZE "," _norwik_sanitizers)
  add_compile_options(-fsanitize=${_norwik_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_norwik_sanitizers})
endif()
