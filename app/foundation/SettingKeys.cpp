#include "foundation/SettingKeys.h"

namespace SettingKeys {
namespace {

Setting flag(const QString &key, bool byDefault)
{
    return {key, Type::boolean, byDefault, std::nullopt, std::nullopt, {}};
}

Setting count(const QString &key, qint64 byDefault, qint64 minimum, qint64 maximum)
{
    return {key, Type::integer, byDefault, double(minimum), double(maximum), {}};
}

Setting text(const QString &key, QVariant byDefault = {}, QStringList allowed = {})
{
    return {key, Type::text, std::move(byDefault), std::nullopt, std::nullopt, std::move(allowed)};
}

Setting optionalValue(const QString &key, Type type)
{
    return {key, type, QVariant(), std::nullopt, std::nullopt, {}};
}

std::vector<Setting> makeTable()
{
    return {
        // An empty folder means the KoviRadurevava folder in Downloads.
        text(downloadFolder, QString()),
        count(maxConcurrent, 4, 1, 10),
        count(maxConcurrentUploads, 4, 1, 5),
        count(maxDownloadRetries, 3, 1, 10),
        count(maxUploadRetries, 3, 1, 10),
        flag(autoOpenFile, false),
        flag(confirmTrash, true),
        flag(notificationsEnabled, true),
        text(conflictResolutionDefault, QStringLiteral("ask"),
             {QStringLiteral("ask"), QStringLiteral("replace"), QStringLiteral("ignore"), QStringLiteral("rename")}),
        text(transferPreset, QStringLiteral("Rápido"),
             {QStringLiteral("Seguro"), QStringLiteral("Rápido"), QStringLiteral("Máxima velocidade"),
              QStringLiteral("HD externo/lento")}),
        flag(allowBrowserCookies, false),
        flag(claudeControlEnabled, false),

        text(viewMode, QStringLiteral("list"), {QStringLiteral("list"), QStringLiteral("grid")}),
        {iconScale, Type::real, 1.0, 0.6, 1.8, {}},
        flag(onboardingCompleted, false),
        flag(chromeExtensionInviteSeen, false),
        flag(quickStartDismissed, false),
        flag(quickStartFirstDownload, false),
        flag(quickStartOpenedTransfers, false),
        optionalValue(pendingFormat, Type::text),
        optionalValue(whatsNewLastSeenVersion, Type::text),

        optionalValue(accounts, Type::data),
        optionalValue(currentEmail, Type::text),
        optionalValue(oauthScopeVersion, Type::text),
        flag(keychainMigratedV3, false),

        optionalValue(toolsProvisionedBuild, Type::text),
        optionalValue(toolsVerificationV1, Type::data),
        optionalValue(ytdlpLastUpdate, Type::date),
    };
}

}

const std::vector<Setting> &all()
{
    static const std::vector<Setting> table = makeTable();
    return table;
}

const Setting *find(const QString &key)
{
    for (const Setting &setting : all()) {
        if (setting.key == key)
            return &setting;
    }
    return nullptr;
}

}
