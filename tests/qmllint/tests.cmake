# Every QML file of the "Kovi" module must pass qmllint without a warning. The
# module's own lint target knows the files, their resource paths and the import
# folders; qmllint fails on any warning.
add_test(NAME qmllint
  COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target kovi_app_qmllint)
set_tests_properties(qmllint PROPERTIES TIMEOUT 300)
