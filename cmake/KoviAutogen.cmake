# Sources are found by globbing, and moc's scan of a target is not re-run when a
# file is added to it: a new file with Q_OBJECT then fails to find its .moc in an
# existing build folder. The target's source list is kept in a file; when it
# changes at configure time, autogen's timestamp is removed so the scan runs again.
function(kovi_autogen_follows_sources target)
  get_target_property(target_sources ${target} SOURCES)
  string(JOIN "\n" listing ${target_sources})
  set(listing_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(previous "")
  if(EXISTS ${listing_file})
    file(READ ${listing_file} previous)
  endif()
  if(NOT previous STREQUAL "${listing}\n")
    file(WRITE ${listing_file} "${listing}\n")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()
