oru_bench(board_screen SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_board_screen.cpp LIBS oru_term)
