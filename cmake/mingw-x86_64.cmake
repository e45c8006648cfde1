# Cross-building the Windows executables for x86_64 with Debian's mingw-w64 (the POSIX
# thread model, which std::thread needs).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Without futexes, libstdc++ 12 builds its semaphores on a shared table of waiters that can
# miss a wake-up (GCC bug 106183), which stalls the worker pool; the POSIX semaphores of the
# thread library do not.
set(CMAKE_CXX_FLAGS_INIT "-D_GLIBCXX_USE_POSIX_SEMAPHORE=1")
# The C++ runtime, libgcc and the thread library go into the executables, which then need
# nothing beside them but the system's own libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
