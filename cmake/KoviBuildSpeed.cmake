# Precompiled headers and unity batches: most of a build's time is spent parsing
# and compiling the same Qt, QCoro, nlohmann-json, libcurl and GoogleTest headers
# in every file.
#
# Both are arranged so that ccache finds its results again from another clone of
# the repository on the same machine (CI builds a fresh clone right after a
# developer's run): the batch files include their sources by paths relative to
# the build folder, and each precompiled header gets a checksum of what it
# contains (not of the .gch, which records the clone's absolute paths; see
# cmake/kovi-ccache, the compiler launcher of the presets).
#
# KOVI_UNITY merges the files of a target into batches (the ci preset turns it on:
# a cold build on a small machine is what it shortens; a developer editing one file
# is better served without it). Files of one batch share a translation unit, so
# helpers in anonymous namespaces need names that do not clash across the folder.
option(KOVI_UNITY "Build targets in unity batches" OFF)
option(KOVI_PCH "Precompile the heavy headers of each target" ON)
set(KOVI_UNITY_BATCH_SIZE 8 CACHE STRING "Files per unity batch")

set(KOVI_PCH_STD
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <deque> <functional>
  <map> <memory> <mutex> <optional> <set> <stop_token> <string> <thread>
  <unordered_map> <utility> <variant> <vector>)
set(KOVI_PCH_COMMON ${KOVI_PCH_STD}
  <QByteArray> <QDateTime> <QDir> <QFile> <QHash> <QList> <QObject> <QString>
  <QStringList> <QTimer> <QUrl> <QUuid> <QVariant>
  <nlohmann/json.hpp>)
set(KOVI_PCH_APP ${KOVI_PCH_COMMON}
  <QAbstractListModel> <QCoro/QCoroTask> <QFuture> <QJsonDocument> <QJsonObject>
  <QLoggingCategory> <QPointer> <QtQml/qqmlregistration.h> <curl/curl.h>)
set(KOVI_PCH_TESTS ${KOVI_PCH_APP} <gtest/gtest.h> <gmock/gmock.h> <httplib.h>)

# kind: app, tests, core (QtCore and nlohmann-json only), coretests, lean (the
# standard library and nlohmann-json: kovi-mcp), or plain (no Qt: the loopback fakes).
function(kovi_build_speed target kind)
  if(KOVI_UNITY)
    kovi_unity_batches(${target})
  endif()
  if(NOT KOVI_PCH)
    return()
  endif()
  if(kind STREQUAL "app")
    set(headers ${KOVI_PCH_APP})
  elseif(kind STREQUAL "tests")
    set(headers ${KOVI_PCH_TESTS})
  elseif(kind STREQUAL "coretests")
    set(headers ${KOVI_PCH_COMMON} <gtest/gtest.h>)
  elseif(kind STREQUAL "lean")
    set(headers ${KOVI_PCH_STD} <nlohmann/json.hpp>)
  elseif(kind STREQUAL "plain")
    set(headers ${KOVI_PCH_STD} <nlohmann/json.hpp> <httplib.h>)
  else()
    set(headers ${KOVI_PCH_COMMON})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Replaces the target's own .cpp files by batch files that #include them. The
# originals stay in the target (moc still reads them) but are not compiled alone.
function(kovi_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(batch_dir ${binary_dir}/${target}_batches)
  set(cpp_files "")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$")
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      if(NOT path MATCHES "_autogen/|/qmlcache/|/\\.rcc/|_qmltyperegistrations")
        list(APPEND cpp_files ${path})
      endif()
    endif()
  endforeach()
  list(SORT cpp_files)
  list(LENGTH cpp_files count)
  if(count LESS 2)
    return()
  endif()
  set(batch 0)
  set(in_batch 0)
  set(content "")
  set(batch_files "")
  foreach(path IN LISTS cpp_files)
    file(RELATIVE_PATH relative ${batch_dir} ${path})
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL KOVI_UNITY_BATCH_SIZE)
      file(CONFIGURE OUTPUT ${batch_dir}/batch_${batch}.cpp CONTENT "${content}")
      list(APPEND batch_files ${batch_dir}/batch_${batch}.cpp)
      math(EXPR batch "${batch} + 1")
      set(in_batch 0)
      set(content "")
    endif()
  endforeach()
  if(in_batch GREATER 0)
    file(CONFIGURE OUTPUT ${batch_dir}/batch_${batch}.cpp CONTENT "${content}")
    list(APPEND batch_files ${batch_dir}/batch_${batch}.cpp)
  endif()
  set_source_files_properties(${cpp_files} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  set_source_files_properties(${batch_files} TARGET_DIRECTORY ${target} PROPERTIES SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE ${batch_files})
  # A file included into a batch counts as a header for g++, which then warns of
  # every type in an anonymous namespace used by a named one, as a header should not.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()
