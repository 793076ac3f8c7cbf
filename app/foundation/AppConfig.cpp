#include "foundation/AppConfig.h"

#include "foundation/AppFolders.h"
#include "foundation/RecordJson.h"
#include "platform/RegularFile.h"

#include <BuildConfig.h>

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <mutex>

Q_LOGGING_CATEGORY(lcAppConfig, "com.brenvald.KoviRadurevava.config")

namespace AppConfig {
namespace {

// The one rule every source follows.
std::optional<QString> usable(const QString &value)
{
    if (value.trimmed().isEmpty())
        return std::nullopt;
    return value;
}

// A few keys of text; anything far larger is no configuration.
constexpr qint64 largestConfigBytes = 1024 * 1024;

// Reading happens on every call, so a broken file is reported once per
// distinct content instead of at every read.
void reportUnreadableOnce(const QString &path, const QByteArray &bytes)
{
    static std::mutex mutex;
    static QByteArray lastReported;
    const QByteArray digest =
        QCryptographicHash::hash(path.toUtf8() + '\0' + bytes, QCryptographicHash::Sha256);
    std::lock_guard lock(mutex);
    if (digest == lastReported)
        return;
    lastReported = digest;
    qCWarning(lcAppConfig).noquote()
        << QStringLiteral("O arquivo de configuração %1 não é um objeto JSON válido; os valores dele "
                          "foram ignorados (o arquivo não foi alterado).")
               .arg(path);
}

std::optional<QString> fromEnvironment(const QString &key)
{
    return usable(qEnvironmentVariable(environmentVariableName(key).toLatin1().constData()));
}

std::optional<QString> fromConfigFile(const QString &key)
{
    const QString path = configFilePath();
    // The user writes this file and may keep it elsewhere behind a link; a FIFO
    // or a device in its place is never waited on.
    const RegularFile::Contents contents = RegularFile::readAll(path, largestConfigBytes, RegularFile::Links::follow);
    if (contents.problem == RegularFile::Problem::notRegular || contents.problem == RegularFile::Problem::tooLarge)
        reportUnreadableOnce(path, contents.bytes);
    if (!contents)
        return std::nullopt;
    const QByteArray &bytes = contents.bytes;
    const auto parsed = RecordJson::parseBounded(bytes);
    if (!parsed.is_object()) {
        reportUnreadableOnce(path, bytes);
        return std::nullopt;
    }
    const auto it = parsed.find(key.toStdString());
    if (it == parsed.end() || !it->is_string())
        return std::nullopt;
    return usable(QString::fromStdString(it->get<std::string>()));
}

std::optional<QString> fromBuild(const QString &key)
{
    const char *value = nullptr;
    if (key == googleClientIDKey)
        value = BuildConfig::googleClientID;
    else if (key == googleClientSecretKey)
        value = BuildConfig::googleClientSecret;
    else if (key == googleAPIKeyKey)
        value = BuildConfig::googleAPIKey;
    else if (key == oneDriveAppIDKey)
        value = BuildConfig::oneDriveAppID;
    else if (key == supportAddressKey)
        value = BuildConfig::supportAddress;
    return value ? usable(QString::fromUtf8(value)) : std::nullopt;
}

}

std::optional<QString> string(const QString &key)
{
    if (auto value = fromEnvironment(key))
        return value;
    if (auto value = fromConfigFile(key))
        return value;
    return fromBuild(key);
}

QString configFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
        + QLatin1String(AppFolders::folderName) + QStringLiteral("/config.json");
}

QString environmentVariableName(const QString &key)
{
    // A word starts at an upper-case letter after a lower-case one, or at the
    // last upper-case letter of a run that a lower-case letter follows
    // ("APIKey" -> "API", "Key").
    QString name = QStringLiteral("KOVI_");
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar current = key.at(i);
        if (i > 0 && current.isUpper()) {
            const QChar previous = key.at(i - 1);
            const bool nextIsLower = i + 1 < key.size() && key.at(i + 1).isLower();
            if (previous.isLower() || previous.isDigit() || (previous.isUpper() && nextIsLower))
                name += QLatin1Char('_');
        }
        name += current.toUpper();
    }
    return name;
}

}
