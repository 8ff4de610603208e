# 64-bit ARM (Debian's arm64: Raspberry Pi 3, 4 and 5 with a 64-bit system).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(NORWIK_CROSS_TRIPLE aarch64-linux-gnu)
set(NORWIK_CROSS_MULTIARCH aarch64-linux-gnu)
set(NORWIK_DEBIAN_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
