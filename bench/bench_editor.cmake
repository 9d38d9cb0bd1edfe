oru_bench(editor SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_editor.cpp LIBS oru_edit)
