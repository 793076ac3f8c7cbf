# kovi-mcp links no code of the application, and neither do its tests: they use
# a plain GoogleTest main and the kovi_mcp_core library only.
find_package(Threads REQUIRED)
file(GLOB KOVI_MCP_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
# The shared private D-Bus bus needs only QtCore and QtDBus, so its source is
# built in here instead of linking the test support library (which links the application).
add_executable(test_mcp ${KOVI_MCP_TEST_SOURCES}
  ${CMAKE_CURRENT_LIST_DIR}/../support/PrivateSessionBus.cpp ${CMAKE_CURRENT_LIST_DIR}/../support/PrivateSessionBus.h)
kovi_autogen_follows_sources(test_mcp)
kovi_build_speed(test_mcp coretests)
target_include_directories(test_mcp PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
# The tests may use QtDBus (a private bus with a stand-in file manager); kovi-mcp may not.
target_link_libraries(test_mcp PRIVATE kovi_mcp_core Qt6::DBus GTest::gtest GTest::gtest_main Threads::Threads)
add_dependencies(test_mcp kovi-mcp)
kovi_discover_tests(test_mcp)

# A real MCP client (the TypeScript SDK, installed by scripts/test-setup.d/npm-peers.sh)
# drives the kovi-mcp executable over stdio.
find_program(KOVI_NODE node)
if(KOVI_NODE)
  add_test(NAME mcp_sdk_client
    COMMAND ${KOVI_NODE} ${CMAKE_CURRENT_LIST_DIR}/sdk/sdk_client_test.mjs $<TARGET_FILE:kovi-mcp>)
  set_tests_properties(mcp_sdk_client PROPERTIES
    ENVIRONMENT "${KOVI_TEST_ENVIRONMENT}" SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
