/*
 * Builds a complete set of settings services whose answers come from the fixture's own members,
 * and installs it as the current settings context for as long as the fixture lives. Construction
 * first fills the store with the chosen accounts, then builds the services over it, and installs
 * the context last. Services and handlers keep references to the members, so the fixture must
 * outlive any view loaded from it, and two fixtures alive at once would replace each other's
 * context. Tests steer the answers by changing members such as the token, the quota body or the
 * chosen folder, and read back what was asked from the recorded lists and counters.
 */
#pragma once

// A settings context of the test's own: the preferences over a private store, a
// real account manager over a keyring in memory, a quota service answered from
// memory, and media tools whose availability and repair the test decides. The
// pictures of the views and the walk both start from it.
#include "accounts/AccessTokenProvider.h"
#include "accounts/Account.h"
#include "accounts/AuthManager.h"
#include "drive/DriveAboutService.h"
#include "foundation/KeychainStore.h"
#include "foundation/MemorySecretBackend.h"
#include "foundation/SettingKeys.h"
#include "foundation/CrashReporter.h"
#include "foundation/UserDefaults.h"
#include "platform/http/HttpSession.h"
#include "settings/MediaToolsRepair.h"
#include "settings/ProblemReportDraft.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsPreferences.h"
#include "settings/SettingsViewState.h"
#include "settings/diagnostic/SpeedDiagnostic.h"
#include "support/AwaitTask.h"

#include <QCoro/QCoroSignal>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QUrl>

#include <map>
#include <memory>

namespace kovi::test {

// Tokens for the connection test: the test says whether a refresh succeeds.
class ScriptedTokens : public AccessTokenProvider
{
public:
    // The account is ignored: whichever one is asked for gets the same scripted token.
    QCoro::Task<std::optional<QString>> validAccessToken(QString, bool forceRefresh, std::stop_token) override
    {
        co_return co_await validAccessToken(forceRefresh);
    }
    QCoro::Task<std::optional<QString>> validAccessToken(bool forceRefresh, std::stop_token = {}) override
    {
        // Only forced refreshes are counted. An empty token stands for a refresh that failed.
        forcedRefreshes += forceRefresh ? 1 : 0;
        co_return token;
    }
    std::optional<QString> token = QStringLiteral("ya29.teste");
    int forcedRefreshes = 0;
};

// Holds a repair run until the test lets it end.
class RepairGate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    // Emitting this lets a waiting repair go on. A signal sent before the repair has begun to wait
    // is lost, so start the repair first.
    void released();
};

struct SettingsFixture {
    struct Options {
        QList<Account> accounts;
        QString currentEmail;
        // False: the stored grant lacks the upload permission.
        bool uploadsGranted = true;
    };

    SettingsFixture() : SettingsFixture(Options{}) {}
    explicit SettingsFixture(const Options &options)
    {
        // Without accounts nothing is written to the store, and the other options have no effect.
        if (!options.accounts.isEmpty()) {
            defaults.setData(SettingKeys::accounts, AccountListJson::encode(options.accounts));
            if (!options.currentEmail.isEmpty())
                defaults.setString(SettingKeys::currentEmail, options.currentEmail);
            // A missing scope version is how the store shows a grant without the upload
            // permission.
            if (options.uploadsGranted)
                defaults.setString(SettingKeys::oauthScopeVersion, AuthManager::scopeVersion);
        }
        auth = std::make_unique<AuthManager>(AuthManager::Services{keychain, defaults, http, reporter});
        // Sign-in pages are recorded here and no browser is opened.
        auth->setBrowserOpener([this](const QUrl &url) { browserOpened.append(url); });
        // The request handler answers in place of the network, so the base address is not
        // contacted. It reads the quota body at each request, which lets a test change the answer
        // later.
        about = std::make_unique<DriveAboutService>(DriveAboutService::Services{
            QUrl(QStringLiteral("http://127.0.0.1:9/drive/v3")), quotaTokens,
            [] { return std::optional<QString>(QStringLiteral("ana@example.com")); },
            [this](HttpRequest, std::stop_token) -> QCoro::Task<HttpResult> {
                HttpResult result;
                result.response.status = 200;
                result.response.body = quotaBody;
                co_return result;
            }});
        SpeedDiagnostic::Services speed;
        // The diagnostic shares its tokens with the quota service, so a failed token affects both
        // and the refresh count covers both.
        speed.tokens = &quotaTokens;
        speed.http = &http;
        speed.destinationFolder = [this] { return preferences.shownDownloadFolder(); };
        speed.currentPreset = [this] { return TransferPresets::read(defaults); };
        speed.applyPreset = [this](TransferPreset preset) { preferences.applyPreset(preset); };
        diagnostic = std::make_unique<SpeedDiagnostic>(std::move(speed));
        // The empty entry before the diagnostic is the Claude card's services. The card tests
        // install their own context to fill it.
        SettingsContext::install({&preferences, auth.get(), about.get(), &tools,
                                  [this](const ProblemReportDraft &draft) { reportDrafts.append(draft); },
                                  [this](const QUrl &url) { openedUrls.append(url); }, {}, diagnostic.get()});
    }
    // The destructor's body runs before the members are destroyed, so the context is emptied while
    // its pointers are still valid.
    ~SettingsFixture() { SettingsContext::install({}); }

    // The quota service publishes `used` of `limit` bytes.
    void showQuota(qint64 used, qint64 limit)
    {
        // Both numbers are sent as JSON strings: 5 of 10 becomes "usage":"5","limit":"10".
        quotaBody = QStringLiteral(R"({"storageQuota":{"usage":"%1","limit":"%2"}})").arg(used).arg(limit).toUtf8();
        // Waits for the refresh to finish, so the new quota is there when the call returns.
        awaitTask(about->refresh());
    }

    // Members are built from top to bottom and destroyed in reverse, so what a member refers to
    // while being built must stand above it.
    QTemporaryDir home;
    UserDefaults defaults{home.filePath(QStringLiteral("settings.json"))};
    KeychainStore keychain{std::make_unique<MemorySecretBackend>(std::make_shared<MemorySecretBackend::State>()),
                           defaults};
    HttpSession http;
    CrashReporter reporter;
    std::unique_ptr<AuthManager> auth;
    QList<QUrl> browserOpened;

    ScriptedTokens quotaTokens;
    QByteArray quotaBody;
    std::unique_ptr<DriveAboutService> about;

    std::map<QString, bool> toolAvailable{{QStringLiteral("yt-dlp"), true}, {QStringLiteral("ffmpeg"), false}};
    RepairGate repairGate;
    QString repairReport = QStringLiteral("Iniciando diagnóstico e reparo...\n"
                                          "yt-dlp: atualizado para 2026.12.01\n"
                                          "ffmpeg: copiado de novo e verificado\n"
                                          "=== Diagnóstico concluído ===");
    int repairRuns = 0;
    // Availability is read at each question, so a change to the map counts at once. A tool that is
    // not in the map is added as unavailable.
    MediaToolsRepair tools{{[this](const QString &tool) { return toolAvailable[tool]; },
                            [this]() -> QCoro::Task<QString> {
                                // The run is counted before it waits at the gate. ffmpeg becomes
                                // available only after the release.
                                ++repairRuns;
                                co_await qCoro(&repairGate, &RepairGate::released);
                                toolAvailable[QStringLiteral("ffmpeg")] = true;
                                co_return repairReport;
                            }}};

    int authorizationRequests = 0;
    QStringList foldersAskedAt;
    std::optional<QString> chosenFolder;
    SettingsPreferences preferences{defaults,
                                    {[this] { ++authorizationRequests; },
                                     [this](const QString &start, std::function<void(std::optional<QString>)> chosen) {
                                         // The folder question is answered within the call. An
                                         // empty chosen folder stands for a dialog closed without
                                         // a choice.
                                         foldersAskedAt.append(start);
                                         chosen(chosenFolder);
                                     }}};

    QList<ProblemReportDraft> reportDrafts;
    QList<QUrl> openedUrls;
    // Declared last and so destroyed first, since its handlers use the preferences and the store
    // above.
    std::unique_ptr<SpeedDiagnostic> diagnostic;
};

// The state a loaded SettingsView holds for itself.
inline SettingsViewState *stateOf(QQuickItem *view)
{
    // Gives null if the view has no such property or it holds another type.
    return qobject_cast<SettingsViewState *>(view->property("viewState").value<QObject *>());
}

inline Account account(const char *email, const char *name)
{
    // The email address fills the first two fields, so accounts with different addresses differ in
    // both.
    return Account{QString::fromUtf8(email), QString::fromUtf8(email), QString::fromUtf8(name), std::nullopt};
}

}
