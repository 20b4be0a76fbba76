# Native Linux build: unit tests against a scriptable fake of the platform seam,
# the peer checks, benchmarks and the desktop remote.
enable_testing()
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

file(GLOB ORV_FAKE_SOURCES CONFIGURE_DEPENDS tests/unit/fake/*.cpp)
add_library(orvanta_fake_platform STATIC ${ORV_FAKE_SOURCES})
target_include_directories(orvanta_fake_platform PUBLIC src tests/unit)

file(GLOB ORV_UNIT_SOURCES CONFIGURE_DEPENDS tests/unit/*/*_test.cpp)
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

# libsamplerate, Debian's -dev package.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
target_link_libraries(orvanta_core PUBLIC PkgConfig::SAMPLERATE)
