oru_bench(address_book SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_address_book.cpp LIBS oru_mail)
