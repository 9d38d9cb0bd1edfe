oru_bench(mailfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_mailfile.cpp LIBS oru_session)
