# Every suite as CTest tests: each test carries its suite as its label and
# a time bound of its own, so `ctest -L wine` or `ctest -R Faults` runs a
# part. tests/run-all.sh (./run test) runs them label by label.
enable_testing()
include(GoogleTest)
# GoogleTest programs list their tests when CTest starts, not when they are
# built: building needs neither Wine nor a run of a test program.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# Exit status of a test that cannot run on this machine (and says why).
set(ORV_SKIP_CODE 77)

# One test per DIR/test_*.py, named LABEL.<name without test_>; a file added
# there is picked up by the next build. Each runs in a slot of its own
# (tests/slot.sh: its own network namespace, so port 9883 is its own, and
# its own Wine prefix and wineserver), so CTest runs them side by side:
#   orv_python_tests(LABEL DIR SECONDS [DISPLAY] [DISPLAY_FOR NAME...] [PROPERTY VALUE...])
# DISPLAY gives each an Xvfb of its own (DISPLAY_FOR: only the tests named,
# by the name without test_); the rest are CTest test properties
# for all of them. Tests that must share a world besides (a file, a port on
# the machine's own network) say so with a RESOURCE_LOCK of their own:
#   set_tests_properties(e2e.one e2e.other PROPERTIES RESOURCE_LOCK name)
# The test's own bound (timeout, which lets it stop its programs) sits
# inside CTest's, which is the backstop.
function(orv_python_tests label dir seconds)
  cmake_parse_arguments(PARSE_ARGV 3 arg "DISPLAY" "" "DISPLAY_FOR")
  file(GLOB scripts CONFIGURE_DEPENDS ${dir}/test_*.py)
  foreach(script ${scripts})
    get_filename_component(stem ${script} NAME_WE)
    string(REGEX REPLACE "^test_" "" stem ${stem})
    set(slot bash ${CMAKE_SOURCE_DIR}/tests/slot.sh)
    if(arg_DISPLAY OR stem IN_LIST arg_DISPLAY_FOR)
      list(APPEND slot --display)
    endif()
    add_test(NAME ${label}.${stem}
             COMMAND ${slot} --name ${label}.${stem} --
                     timeout --foreground -k 30 ${seconds} python3 ${script}
             WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    math(EXPR backstop "${seconds} + 60")
    # COST: before CTest has timed a run (a fresh tree), these long ones
    # start first and the short GoogleTest cases fill in beside them.
    set_tests_properties(${label}.${stem} PROPERTIES LABELS ${label} TIMEOUT ${backstop}
                         COST 30 SKIP_RETURN_CODE ${ORV_SKIP_CODE} ${arg_UNPARSED_ARGUMENTS})
  endforeach()
endfunction()
