# 32-bit Windows build: the plugin DLL, the simulated player and the tests
# that drive the real DLL under Wine.
set(ORV_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

# libsamplerate from Debian's source package, which ./run setup unpacks into
# the build tree: its own CMake, a static library, no tests, examples or
# install rules, linked into the DLL.
set(ORV_SAMPLERATE_DIR ${CMAKE_SOURCE_DIR}/build/deps/libsamplerate CACHE PATH
    "libsamplerate's source tree (./run setup fetches it)")
if(NOT EXISTS ${ORV_SAMPLERATE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "no libsamplerate source in ${ORV_SAMPLERATE_DIR}: run ./run setup")
endif()
set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)  # its options take the values set here
set(BUILD_SHARED_LIBS OFF)
set(BUILD_TESTING OFF)
set(LIBSAMPLERATE_EXAMPLES OFF)
set(LIBSAMPLERATE_INSTALL OFF)
# Only the converter audio/convert.cpp uses: the others' tables would add 1.5 MB.
set(LIBSAMPLERATE_ENABLE_SINC_MEDIUM_CONVERTER OFF)
set(LIBSAMPLERATE_ENABLE_SINC_BEST_CONVERTER OFF)
add_subdirectory(${ORV_SAMPLERATE_DIR} ${CMAKE_BINARY_DIR}/libsamplerate EXCLUDE_FROM_ALL)
target_link_libraries(orvanta_core PUBLIC SampleRate::samplerate)

add_library(Out_Orvanta SHARED ${ORV_WIN32_SOURCES} src/frame/win32/out_orvanta.def)
set_target_properties(Out_Orvanta PROPERTIES PREFIX "" OUTPUT_NAME Out_Orvanta)
target_link_libraries(Out_Orvanta PRIVATE orvanta_core ws2_32 user32 kernel32 advapi32 comdlg32 ${ORV_STATIC_RUNTIME})
target_link_options(Out_Orvanta PRIVATE -Wl,--kill-at -Wl,--exclude-all-symbols
                    $<$<CONFIG:Release>:-s>)  # what ships carries no debug sections

include(${CMAKE_SOURCE_DIR}/cmake/testing.cmake)
add_subdirectory(tools/hostsim)
add_subdirectory(client)
add_subdirectory(tools/probe-out)
add_subdirectory(tests/wine)
add_subdirectory(tests/e2e)
add_subdirectory(tests/web)
add_subdirectory(bench/win32)
