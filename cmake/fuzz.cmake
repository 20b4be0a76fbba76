# libFuzzer targets (clang): the portable core, the fake platform and the
# desktop remote's readers, the bridge's and the engines', all built with AddressSanitizer and
# UndefinedBehaviorSanitizer; ./run fuzz builds and runs them.
set(ORV_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
foreach(lib orvanta_proto orvanta_core)
  target_compile_options(${lib} PRIVATE ${ORV_SANITIZE} -fsanitize=fuzzer-no-link)
endforeach()

file(GLOB ORV_FAKE_SOURCES CONFIGURE_DEPENDS tests/unit/fake/*.cpp)
add_library(orvanta_fake_platform STATIC ${ORV_FAKE_SOURCES})
target_include_directories(orvanta_fake_platform PUBLIC src tests/unit)
target_compile_options(orvanta_fake_platform PRIVATE ${ORV_SANITIZE})

add_subdirectory(client)
# Only the readers are fuzzed; the programs are built by the native tree.
set_target_properties(orvanta-remote orvanta-blocks PROPERTIES EXCLUDE_FROM_ALL ON)
foreach(lib orvanta_remote_lib orvanta_web_lib orvanta_engines_lib)
  target_compile_options(${lib} PRIVATE ${ORV_SANITIZE} -fsanitize=fuzzer-no-link)
endforeach()

file(GLOB ORV_FUZZ_TARGETS CONFIGURE_DEPENDS fuzz/*_fuzz.cpp)
foreach(source ${ORV_FUZZ_TARGETS})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${name})
  add_executable(fuzz_${name} ${source} fuzz/fuzz_fail.cpp)
  target_compile_options(fuzz_${name} PRIVATE ${ORV_SANITIZE} -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE ${ORV_SANITIZE} -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE orvanta_engines_lib orvanta_web_lib orvanta_remote_os
                        orvanta_remote_lib orvanta_core orvanta_fake_platform)
  target_include_directories(fuzz_${name} PRIVATE fuzz)
endforeach()
