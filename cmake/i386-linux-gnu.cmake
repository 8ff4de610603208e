# 32-bit x86 (i386): Debian's i686 cross compiler.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(NORWIK_CROSS_TRIPLE i686-linux-gnu)
set(NORWIK_CROSS_MULTIARCH i386-linux-gnu)
set(NORWIK_DEBIAN_ARCH i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
