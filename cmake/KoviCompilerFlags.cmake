# Warnings, sanitizers and build speed for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(KOVI_WERROR)
  add_compile_options(-Werror)
endif()
if(KOVI_SANITIZE)
  # -O0: the sanitizer build is the test build, and at -O1 g++ spends twice the time
  # optimising code that the tests then run for milliseconds. The sanitizers find
  # the same faults at either level.
  set(_kovi_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  # -g1: line tables are all the sanitizers need for their stacks; full debug
  # information tripled the size of the build tree without helping a report.
  add_compile_options(${_kovi_san} -O0 -g1)
  add_link_options(${_kovi_san})
endif()
add_compile_definitions(KOVI_VERSION="${PROJECT_VERSION}" QT_NO_KEYWORDS)

# mold links the large sanitized test programs in a fraction of the time of ld.bfd.
find_program(KOVI_MOLD mold)
if(KOVI_MOLD)
  add_link_options(-fuse-ld=mold)
endif()
