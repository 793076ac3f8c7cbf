#include "shell/startup/SharedUrlCache.h"

#include "foundation/AppFolders.h"

#include <QDir>

#include <mutex>

namespace SharedUrlCache {
namespace {

std::mutex settingsMutex;
Settings installed;

}

void install()
{
    Settings settings{memoryCapacity, diskCapacity, QDir(AppFolders::cachesDirectory()).filePath(QStringLiteral("URLCache"))};
    std::lock_guard lock(settingsMutex);
    installed = std::move(settings);
}

Settings current()
{
    std::lock_guard lock(settingsMutex);
    return installed;
}

}
