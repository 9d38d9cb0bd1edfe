oru_bench(screen SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_screen.cpp LIBS oru_platform)
