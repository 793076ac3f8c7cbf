# The shell's tests also start the real programs (two launches of the
# application on a private bus, the package that CPack builds), so the test
# program depends on them.
file(GLOB_RECURSE KOVI_SHELL_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
add_executable(test_shell ${KOVI_SHELL_TEST_SOURCES})
kovi_autogen_follows_sources(test_shell)
target_link_libraries(test_shell PRIVATE kovi_test_main kovi_test_support)
kovi_build_speed(test_shell tests)
add_dependencies(test_shell kovi-radurevava kovi-mcp)
string(REPLACE ";" "," KOVI_ICON_SIZES_TEXT "${KOVI_ICON_SIZES}")
target_compile_definitions(test_shell PRIVATE
  KOVI_ICON_SIZES="${KOVI_ICON_SIZES_TEXT}")
kovi_discover_tests(test_shell)
