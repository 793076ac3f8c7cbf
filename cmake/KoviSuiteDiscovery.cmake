# Run by CTest before the tests start (see kovi_discover_tests in tests/CMakeLists.txt):
# lists the cases of one GoogleTest program and registers one CTest test per test
# suite. A process per suite instead of per case: starting a sanitized program with
# its QGuiApplication costs about a second, which for thousands of cases on a small
# machine would outweigh the tests themselves.
#
# Expects KOVI_CMAKE, KOVI_TEST_PROGRAM, KOVI_TEST_PREFIX, KOVI_TEST_ENVIRONMENT, KOVI_TEST_TIMEOUT.
if(NOT EXISTS "${KOVI_TEST_PROGRAM}")
  add_test("${KOVI_TEST_PREFIX}.NOT_BUILT" "${KOVI_TEST_PROGRAM}")
  return()
endif()
execute_process(
  COMMAND "${KOVI_CMAKE}" -E env ${KOVI_TEST_ENVIRONMENT} "${KOVI_TEST_PROGRAM}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE listing_result
  TIMEOUT 120)
if(NOT listing_result EQUAL 0)
  # Registered as a failing test, so that a program that cannot even list its
  # cases fails the run instead of silently running nothing.
  add_test("${KOVI_TEST_PREFIX}.LISTING_FAILED" "${KOVI_CMAKE}" -E false)
  return()
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(suite_enabled FALSE)
macro(kovi_register_suite)
  if(suite AND suite_enabled AND NOT suite MATCHES "^DISABLED_|/DISABLED_")
    set(name "${KOVI_TEST_PREFIX}.${suite}")
    add_test("${name}" "${KOVI_TEST_PROGRAM}" "--gtest_filter=${suite}.*")
    set_tests_properties("${name}" PROPERTIES
      ENVIRONMENT "${KOVI_TEST_ENVIRONMENT}"
      TIMEOUT ${KOVI_TEST_TIMEOUT}
      SKIP_RETURN_CODE 77)
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(next_suite "${CMAKE_MATCH_1}") # the suite's own MATCHES clears CMAKE_MATCH_1
    kovi_register_suite()
    set(suite "${next_suite}")
    set(suite_enabled FALSE)
  elseif(line MATCHES "^  ([^ ]+)")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      set(suite_enabled TRUE)
    endif()
  endif()
endforeach()
kovi_register_suite()
