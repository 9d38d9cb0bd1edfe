# oru_module(NAME DEPS...) : a static library of every .cpp in the current
# source folder, named oru_NAME, with src/ on the include path. Files whose
# path matches ORU_MODULE_EXCLUDE (a regex set before the call) are left out,
# for a folder that also holds a library of its own.
function(oru_module name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/main_[^/]*\\.cpp$")
  if(ORU_MODULE_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ORU_MODULE_EXCLUDE}")
  endif()
  if(sources)
    add_library(oru_${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(oru_${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(oru_${name} ${scope} ${CMAKE_SOURCE_DIR}/src)
  if(ARGN)
    target_link_libraries(oru_${name} ${scope} ${ARGN})
  endif()
endfunction()

# oru_test(MODULE LIBS...) : one GoogleTest program of every .cpp in the
# current test folder, each case registered with ctest and labelled MODULE.
function(oru_test module)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${module} ${sources})
  target_include_directories(test_${module} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_${module} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${module} PRIVATE
    ORU_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ORU_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(test_${module}
    PROPERTIES LABELS ${module}
    DISCOVERY_TIMEOUT 60)
endfunction()

# oru_fuzz(NAME SOURCES... LIBS ...) : a libFuzzer program NAME, built only
# when fuzz targets are on (ORU_FUZZ with clang); its sources are taken
# relative to the current folder, src/ and tests/ are on the include path.
function(oru_fuzz name)
  if(NOT ORU_FUZZ_TARGETS)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests
                                             ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
endfunction()

# oru_bench(NAME SOURCES... LIBS ...) : a Google Benchmark program bench_NAME.
function(oru_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${B_SOURCES})
  target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(bench_${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
