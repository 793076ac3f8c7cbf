# The walk also starts the real application a second time, with a link, to hand
# it to the window under test, so the test program depends on it.
file(GLOB_RECURSE KOVI_WALK_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
add_executable(test_walk ${KOVI_WALK_TEST_SOURCES})
kovi_autogen_follows_sources(test_walk)
target_link_libraries(test_walk PRIVATE kovi_test_main kovi_test_support)
kovi_build_speed(test_walk tests)
add_dependencies(test_walk kovi-radurevava)
kovi_discover_tests(test_walk)
