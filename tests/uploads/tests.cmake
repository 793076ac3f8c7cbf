# tests/uploads builds like every test folder (one program, every .cpp found by
# glob) and also runs the drive_upload tool of bench/ as a child process, so the
# program depends on it and knows where it is. Included from tests/CMakeLists.txt.
file(GLOB_RECURSE KOVI_UPLOADS_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
add_executable(test_uploads ${KOVI_UPLOADS_TEST_SOURCES})
kovi_autogen_follows_sources(test_uploads)
target_link_libraries(test_uploads PRIVATE kovi_test_main kovi_test_support)
kovi_build_speed(test_uploads tests)
kovi_discover_tests(test_uploads)
if(KOVI_BUILD_BENCH)
  add_dependencies(test_uploads drive_upload)
  target_compile_definitions(test_uploads PRIVATE KOVI_DRIVE_UPLOAD_PATH="$<TARGET_FILE:drive_upload>")
endif()
