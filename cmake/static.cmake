# A fully static norwik (scripts/static): included after project() through
# -DCMAKE_PROJECT_INCLUDE, so that the project's own files are the same for
# every build. NORWIK_STATIC_PREFIX holds the libcurl and libnghttp2 built
# for it (static archives, only what norwik uses); OpenSSL, RE2 and zlib are
# Debian's static archives of the target architecture.
if(NOT NORWIK_STATIC_PREFIX)
  message(FATAL_ERROR "cmake/static.cmake: set NORWIK_STATIC_PREFIX")
endif()
# Every library found is an archive; ours come first.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(OPENSSL_USE_STATIC_LIBS TRUE)
list(PREPEND CMAKE_PREFIX_PATH ${NORWIK_STATIC_PREFIX})
set(CURL_INCLUDE_DIR ${NORWIK_STATIC_PREFIX}/include CACHE PATH "libcurl's headers" FORCE)
set(CURL_LIBRARY ${NORWIK_STATIC_PREFIX}/lib/libcurl.a CACHE FILEPATH "libcurl" FORCE)
# What libcurl's archive needs, after everything else on each link line.
find_library(norwik_static_ssl NAMES ssl REQUIRED)
find_library(norwik_static_crypto NAMES crypto REQUIRED)
find_library(norwik_static_z NAMES z REQUIRED)
set(CMAKE_CXX_STANDARD_LIBRARIES
    "${NORWIK_STATIC_PREFIX}/lib/libnghttp2.a ${norwik_static_ssl} ${norwik_static_crypto} ${norwik_static_z} -pthread")
# The sections no one calls are dropped at the link; the map tells what each
# archive costs (scripts/static sums it).
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-static -Wl,--gc-sections -Wl,-Map=${PROJECT_BINARY_DIR}/norwik.map)
# The trust-store search of norwik/net/trust_store.h.
add_compile_definitions(NORWIK_STATIC)
