# 32-bit Windows build: the plugin DLL, the simulated player and the tests
# that drive the real DLL under Wine.
set(ORV_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

add_library(Out_Orvanta SHARED ${ORV_WIN32_SOURCES} src/frame/win32/out_orvanta.def)
set_target_properties(Out_Orvanta PROPERTIES PREFIX "" OUTPUT_NAME Out_Orvanta)
target_link_libraries(Out_Orvanta PRIVATE orvanta_core ws2_32 user32 kernel32 advapi32 comdlg32 ${ORV_STATIC_RUNTIME})
target_link_options(Out_Orvanta PRIVATE -Wl,--kill-at -Wl,--exclude-all-symbols
                    $<$<CONFIG:Release>:-s>)  # what ships carries no debug sections

add_subdirectory(tools/hostsim)
add_subdirectory(client)
add_subdirectory(tools/probe-out)
add_subdirectory(tests/wine)
add_subdirectory(bench/win32)
