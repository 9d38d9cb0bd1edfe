oru_bench(vmodem SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_vmodem.cpp LIBS oru_comm oru_zmodem)
# The link to the real sender is the tests' own.
target_include_directories(bench_vmodem PRIVATE ${CMAKE_SOURCE_DIR}/tests)
