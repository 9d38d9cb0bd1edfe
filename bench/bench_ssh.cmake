oru_bench(ssh SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_ssh.cpp LIBS oru_zmodem oru_comm)
# The servers are the tests' own: a test sshd, and telnetd fetched into the
# build tree (never installed).
target_include_directories(bench_ssh PRIVATE ${CMAKE_SOURCE_DIR}/tests)
set(ORU_BENCH_TELNETD_DIR ${CMAKE_BINARY_DIR}/peers/telnetd)
if(NOT EXISTS ${ORU_BENCH_TELNETD_DIR}/usr/sbin/telnetd)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/tools/fetch-telnetd ${ORU_BENCH_TELNETD_DIR} RESULT_VARIABLE fetched)
endif()
target_compile_definitions(bench_ssh PRIVATE ORU_TELNETD="${ORU_BENCH_TELNETD_DIR}/usr/sbin/telnetd")
