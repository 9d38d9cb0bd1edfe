oru_bench(zmodem SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_zmodem.cpp LIBS oru_zmodem)
# The links to the real sender are the tests' own.
target_include_directories(bench_zmodem PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_dependencies(bench_zmodem oru-rz oru-sz)
