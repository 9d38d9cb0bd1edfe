oru_bench(vmodem SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_vmodem.cpp LIBS oru_comm)
