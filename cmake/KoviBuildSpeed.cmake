# Precompiled headers and unity builds: most of a build's time is spent parsing
# the same Qt, QCoro, nlohmann-json, libcurl and GoogleTest headers in every file.
#
# KOVI_UNITY merges the files of a target into batches (the ci preset turns it on:
# a cold build on a small machine is what it shortens; a developer editing one file
# is better served without it). Files of one batch share a translation unit, so
# helpers in anonymous namespaces need names that do not clash across the folder.
option(KOVI_UNITY "Build targets in unity batches" OFF)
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

# kind: app, tests, core (QtCore and nlohmann-json only, as kovi-mcp), coretests, or
# plain (no Qt: the loopback fakes).
function(kovi_build_speed target kind)
  if(kind STREQUAL "app")
    target_precompile_headers(${target} PRIVATE ${KOVI_PCH_APP})
  elseif(kind STREQUAL "tests")
    target_precompile_headers(${target} PRIVATE ${KOVI_PCH_TESTS})
  elseif(kind STREQUAL "coretests")
    target_precompile_headers(${target} PRIVATE ${KOVI_PCH_COMMON} <gtest/gtest.h>)
  elseif(kind STREQUAL "plain")
    target_precompile_headers(${target} PRIVATE ${KOVI_PCH_STD} <nlohmann/json.hpp> <httplib.h>)
  else()
    target_precompile_headers(${target} PRIVATE ${KOVI_PCH_COMMON})
  endif()
  if(KOVI_UNITY)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KOVI_UNITY_BATCH_SIZE})
    # A file included into a batch counts as a header for g++, which then warns of
    # every type in an anonymous namespace used by a named one, as a header should not.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
