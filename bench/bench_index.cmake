oru_bench(index SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_index.cpp LIBS oru_index)
