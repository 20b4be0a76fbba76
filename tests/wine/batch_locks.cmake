# Read by CTest after the Wine program's tests are listed: the tests of a
# batched suite share a lock, so that the suite's batch (batch.py) runs once
# while CTest's other slots run other tests. The suites of ORV_GTEST_ALONE
# (a process per case) need none.
foreach(test IN LISTS wine_tests_TESTS)
  string(REGEX MATCH "^[^.]+" suite "${test}")
  list(FIND ORV_GTEST_ALONE "${suite}" alone)  # (no IN_LIST in CTest's scripts)
  if(alone EQUAL -1)
    set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK "gtest_batch_${suite}")
  endif()
endforeach()
