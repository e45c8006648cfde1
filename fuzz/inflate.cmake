find_package(ZLIB REQUIRED)
skorrel_fuzz(inflate ${CMAKE_CURRENT_LIST_DIR}/inflate.cpp resource ZLIB::ZLIB)
target_include_directories(fuzz_inflate PRIVATE ${PROJECT_SOURCE_DIR}/tests/resource)
