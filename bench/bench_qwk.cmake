oru_bench(qwk SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_qwk.cpp LIBS oru_mail)
