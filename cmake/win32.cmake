# 32-bit Windows build: the plugin DLL, the simulated player and the tests
# that drive the real DLL under Wine.
set(ORV_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

# A VERSIONINFO resource for a program or DLL that ships: the project's
# version, what Explorer shows in the file's properties.
enable_language(RC)
function(orv_version_resource target file description)
  set(ORV_RC_FILE ${file})
  set(ORV_RC_DESCRIPTION ${description})
  get_filename_component(ORV_RC_NAME ${file} NAME_WE)
  if(file MATCHES "[.]dll$")
    set(ORV_RC_FILETYPE VFT_DLL)
  else()
    set(ORV_RC_FILETYPE VFT_APP)
  endif()
  set(rc ${CMAKE_BINARY_DIR}/version/${ORV_RC_NAME}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# libsoxr from Debian's source package, which ./run setup unpacks (its
# patches applied) into the build tree: its own CMake, a static library with
# its SSE engine (it finds the flags, keeps the 4-byte stack alignment a
# player may call with, and picks the engine by the CPU at run time), no
# OpenMP, tests, examples or libsamplerate bindings, linked into the DLL.
set(ORV_SOXR_DIR ${CMAKE_SOURCE_DIR}/build/deps/libsoxr CACHE PATH
    "libsoxr's source tree (./run setup fetches it)")
if(NOT EXISTS ${ORV_SOXR_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "no libsoxr source in ${ORV_SOXR_DIR}: run ./run setup")
endif()
set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)  # its options take the values set here
set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
# Only the engines of the 20-bit quality audio/convert.cpp asks for: the SSE
# one and its plain fallback.
foreach(off BUILD_TESTS BUILD_EXAMPLES WITH_OPENMP WITH_LSR_BINDINGS WITH_DEV_TRACE
            WITH_CR64 WITH_CR64S WITH_VR32)
  set(${off} OFF CACHE BOOL "" FORCE)
endforeach()
# Its WITH_VR32 is a dependent option whose condition reads WITH_CR32 and
# WITH_CR32S before it defines them: unset on a first configuration, they
# would turn the vr32 engine back on (a reconfiguration then drops it).
foreach(on WITH_CR32 WITH_CR32S)
  set(${on} ON CACHE BOOL "" FORCE)
endforeach()
# Its CMake predates these policies: it lists sources without their
# extensions (CMP0115); the other two change nothing for it.
set(CMAKE_POLICY_DEFAULT_CMP0075 NEW)
set(CMAKE_POLICY_DEFAULT_CMP0115 OLD)
set(CMAKE_POLICY_DEFAULT_CMP0127 NEW)
# It looks for its modules under the top source folder, which is ours.
list(APPEND CMAKE_MODULE_PATH ${ORV_SOXR_DIR}/cmake/Modules)
add_subdirectory(${ORV_SOXR_DIR} ${CMAKE_BINARY_DIR}/libsoxr EXCLUDE_FROM_ALL)
unset(CMAKE_POLICY_DEFAULT_CMP0075)
unset(CMAKE_POLICY_DEFAULT_CMP0115)
unset(CMAKE_POLICY_DEFAULT_CMP0127)
# Its one public header, on a path of its own (beside it lie its internal ones).
configure_file(${ORV_SOXR_DIR}/src/soxr.h ${CMAKE_BINARY_DIR}/soxr-include/soxr.h COPYONLY)
target_include_directories(orvanta_core SYSTEM PUBLIC ${CMAKE_BINARY_DIR}/soxr-include)
target_link_libraries(orvanta_core PUBLIC soxr)

add_library(Out_Orvanta SHARED ${ORV_WIN32_SOURCES} src/frame/win32/out_orvanta.def)
set_target_properties(Out_Orvanta PROPERTIES PREFIX "" OUTPUT_NAME Out_Orvanta)
target_link_libraries(Out_Orvanta PRIVATE orvanta_core ws2_32 user32 kernel32 advapi32 comdlg32 ${ORV_STATIC_RUNTIME})
target_link_options(Out_Orvanta PRIVATE -Wl,--kill-at -Wl,--exclude-all-symbols
                    $<$<CONFIG:Release>:-s>)  # what ships carries no debug sections
orv_version_resource(Out_Orvanta Out_Orvanta.dll "Orvanta output plugin (Nintendo DS stream and remote)")

include(${CMAKE_SOURCE_DIR}/cmake/testing.cmake)
add_subdirectory(tools/hostsim)
add_subdirectory(client)
add_subdirectory(tools/probe-out)
add_subdirectory(tests/wine)
add_subdirectory(tests/e2e)
add_subdirectory(tests/web)
add_subdirectory(tests/dist)
add_subdirectory(bench/win32)
