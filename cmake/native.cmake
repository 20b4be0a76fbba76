# Native Linux build: unit tests against a scriptable fake of the platform seam,
# the peer checks, benchmarks and the desktop remote.
enable_testing()
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

file(GLOB ORV_FAKE_SOURCES CONFIGURE_DEPENDS tests/unit/fake/*.cpp)
add_library(orvanta_fake_platform STATIC ${ORV_FAKE_SOURCES})
target_include_directories(orvanta_fake_platform PUBLIC src tests/unit)

file(GLOB_RECURSE ORV_UNIT_SOURCES CONFIGURE_DEPENDS tests/unit/*_test.cpp)
add_executable(unit_tests ${ORV_UNIT_SOURCES})
target_link_libraries(unit_tests PRIVATE orvanta_core orvanta_fake_platform GTest::gtest_main Threads::Threads)
target_include_directories(unit_tests PRIVATE src tests/unit)
add_test(NAME unit_tests COMMAND unit_tests)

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
