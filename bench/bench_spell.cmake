oru_bench(spell SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_spell.cpp LIBS oru_edit oru_main)
# hunspell is started as the tests start their peers.
target_include_directories(bench_spell PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_spell PRIVATE ORU_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_compile_definitions(bench_spell PRIVATE ORU_DICTIONARY_LIST="${ORU_DICTIONARY_LIST}")
