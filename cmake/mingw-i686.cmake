# Cross-building the Windows executables for i686 with Debian's mingw-w64 (the POSIX
# thread model, which std::thread needs).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Without futexes, libstdc++ 12 builds its semaphores on a shared table of waiters that can
# miss a wake-up (GCC bug 106183), which stalls the worker pool; the POSIX semaphores of the
# thread library do not.
# The renderers and the mixer use SSE2, and floating point stays in its registers: the
# same arithmetic as the 64-bit builds, rather than the x87 unit's wider intermediates.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -D_GLIBCXX_USE_POSIX_SEMAPHORE=1")
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
# The C++ runtime, libgcc and the thread library go into the executables, which then need
# nothing beside them but the system's own libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
