# Toolchain for 32-bit x86 (i386) Linux with Debian's cross compiler
# (crossbuild-essential-i386) and the :i386 multiarch libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# Where the kernel runs i386 code the programs run natively; elsewhere name
# the user-mode emulator with -DCMAKE_CROSSCOMPILING_EMULATOR=qemu-i386, which
# the test discovery, CTest and the tests' child processes then use.
