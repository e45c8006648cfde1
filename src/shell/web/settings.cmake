# Cache settings for the browser build (cmake -C src/shell/web/settings.cmake with
# Emscripten's toolchain). Every library is built for WebAssembly with threads and 128-bit
# SIMD (the SSE2 intrinsics map onto it); the native tools, tests and benchmarks stay out.
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
set(CMAKE_CXX_FLAGS "-pthread -msimd128 -msse2" CACHE STRING "")
set(CMAKE_C_FLAGS "-pthread" CACHE STRING "")
set(SKORREL_TESTS OFF CACHE BOOL "")
set(SKORREL_BENCH OFF CACHE BOOL "")
set(SKORREL_SDL OFF CACHE BOOL "")
