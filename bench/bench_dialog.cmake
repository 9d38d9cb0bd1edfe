oru_bench(dialog SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_dialog.cpp LIBS oru_ui)
