# What every cross toolchain here shares: Debian's cross compiler for
# NORWIK_CROSS_TRIPLE (crossbuild-essential-ARCH) and the target's multiarch
# libraries under /usr/lib/NORWIK_CROSS_MULTIARCH, found through pkg-config's
# and CMake's multiarch paths. The toolchain files set those two names, the
# processor and the Debian architecture, then include this file.
#
# Where the kernel runs the target's code the programs run natively; elsewhere
# name the user-mode emulator with -DCMAKE_CROSSCOMPILING_EMULATOR=qemu-ARCH,
# which the test discovery, CTest and the tests' child processes then use
# (scripts/cross decides).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${NORWIK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${NORWIK_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${NORWIK_CROSS_MULTIARCH})
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${NORWIK_CROSS_MULTIARCH}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# The package is for the target's architecture, not this machine's.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${NORWIK_DEBIAN_ARCH})
