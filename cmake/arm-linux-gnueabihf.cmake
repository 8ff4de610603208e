# 32-bit ARM with hardware floating point (Debian's armhf: ARMv7, the
# 32-bit systems on a Raspberry Pi 2 and later).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(NORWIK_CROSS_TRIPLE arm-linux-gnueabihf)
set(NORWIK_CROSS_MULTIARCH arm-linux-gnueabihf)
set(NORWIK_DEBIAN_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
