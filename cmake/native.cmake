# Native Linux build: unit tests against a scriptable fake of the platform seam,
# the peer checks, benchmarks and the desktop remote.
include(${CMAKE_SOURCE_DIR}/cmake/testing.cmake)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

file(GLOB ORV_FAKE_SOURCES CONFIGURE_DEPENDS tests/unit/fake/*.cpp)
add_library(orvanta_fake_platform STATIC ${ORV_FAKE_SOURCES})
target_include_directories(orvanta_fake_platform PUBLIC src tests/unit)

file(GLOB_RECURSE ORV_UNIT_SOURCES CONFIGURE_DEPENDS tests/unit/*_test.cpp)
add_executable(unit_tests ${ORV_UNIT_SOURCES})
target_link_libraries(unit_tests PRIVATE orvanta_core orvanta_fake_platform GTest::gtest_main Threads::Threads)
target_include_directories(unit_tests PRIVATE src tests/unit)
gtest_discover_tests(unit_tests PROPERTIES LABELS unit TIMEOUT 120)
# The same unit tests built with ASan and UBSan in build/native-asan, first
# built (a fixture), then run as one test.
if(NOT ORV_SANITIZE)
  add_test(NAME unit.sanitized.build
           COMMAND bash -c "cmake --preset native-asan >/dev/null && cmake --build --preset native-asan --parallel 6 --target unit_tests"
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(unit.sanitized.build PROPERTIES LABELS unit TIMEOUT 600
                       FIXTURES_SETUP unit_sanitized)
  add_test(NAME unit.sanitized COMMAND ${CMAKE_SOURCE_DIR}/build/native-asan/unit_tests --gtest_color=no
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(unit.sanitized PROPERTIES LABELS unit TIMEOUT 600 FIXTURES_REQUIRED unit_sanitized
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
endif()

# The include rules of the source tree.
add_test(NAME layout.include_rules COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/layout/check_layout.py)
set_tests_properties(layout.include_rules PROPERTIES LABELS layout TIMEOUT 60)
# The checker's own reading of C++ (where a function starts and ends).
add_test(NAME layout.style COMMAND bash ${CMAKE_SOURCE_DIR}/tests/layout/check_style.sh)
set_tests_properties(layout.style PROPERTIES LABELS layout TIMEOUT 120)

add_test(NAME layout.shape_reading COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/layout/check_layout_test.py)
set_tests_properties(layout.shape_reading PROPERTIES LABELS layout TIMEOUT 60)
# And the test run's own summary of CTest's reports.
add_test(NAME layout.test_summary COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/ctest_summary_test.py)
set_tests_properties(layout.test_summary PROPERTIES LABELS layout TIMEOUT 60)
# How the Wine suite's batches (tests/wine/batch.py) read GoogleTest's output.
add_test(NAME layout.gtest_batch COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/wine/batch_test.py)
set_tests_properties(layout.gtest_batch PROPERTIES LABELS layout TIMEOUT 60)

add_subdirectory(client)
add_subdirectory(tests/peer)
add_subdirectory(tests/e2e)
# Benchmarks only where Google Benchmark is installed (./run bench installs it).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_subdirectory(bench)
endif()

# The two-thread stress, core and all built with ThreadSanitizer, against a
# platform stand-in that two threads may call at once.
file(GLOB ORV_STRESS_SOURCES CONFIGURE_DEPENDS tests/stress/*.cpp)
add_executable(stress_tsan ${ORV_STRESS_SOURCES} ${ORV_CORE_SOURCES} ${ORV_PROTO_SOURCES})
target_include_directories(stress_tsan PRIVATE src tests/stress)
target_compile_definitions(stress_tsan PRIVATE ORV_ADPCM_STEP_HEADER="${ORV_ADPCM_STEP}")
target_compile_options(stress_tsan PRIVATE -fsanitize=thread -g -O1)
target_link_options(stress_tsan PRIVATE -fsanitize=thread)
target_link_libraries(stress_tsan PRIVATE GTest::gtest_main Threads::Threads PkgConfig::SOXR)
gtest_discover_tests(stress_tsan PROPERTIES LABELS stress TIMEOUT 300)

# Each libFuzzer target for a few seconds from its corpus (fuzz/run.sh), in
# the clang tree build/fuzz, built once first.
add_test(NAME fuzz.build COMMAND bash fuzz/run.sh --build-only WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(fuzz.build PROPERTIES LABELS fuzz TIMEOUT 600 FIXTURES_SETUP fuzz_targets)
file(GLOB ORV_FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
foreach(target ${ORV_FUZZ_TARGETS})
  get_filename_component(name ${target} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${name})
  add_test(NAME fuzz.${name} COMMAND bash fuzz/run.sh ${name} 3 WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300
                       FIXTURES_REQUIRED fuzz_targets ENVIRONMENT ORV_FUZZ_BUILT=1)
endforeach()
include(${CMAKE_SOURCE_DIR}/cmake/package.cmake)
