oru_bench(session SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_session.cpp LIBS oru_term oru_comm)
