#pragma once

#include "accounts/AuthManager.h"
#include "drive/DriveAboutService.h"
#include "settings/ClaudeCardServices.h"
#include "settings/MediaToolsRepair.h"
#include "settings/SettingsPreferences.h"
#include "settings/diagnostic/SpeedDiagnostic.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <stop_token>

class QJSEngine;
class QQmlEngine;
struct ProblemReportDraft;

// What every settings view binds to, as the QML singleton SettingsContext: the
// stored preferences, the account manager, the storage quota, the media tools and
// the About section's links. The application installs its parts before it loads a
// view; until then (a test that loads a view alone) the preferences are those of
// the shared store with no side effects, and the account, quota and tool parts
// are null, which the views show as signed out with nothing to repair.
// One object for the process. Main thread only.
class SettingsContext : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(SettingsPreferences *preferences READ preferences NOTIFY changed)
    Q_PROPERTY(AuthManager *auth READ auth NOTIFY changed)
    Q_PROPERTY(DriveAboutService *about READ about NOTIFY changed)
    Q_PROPERTY(MediaToolsRepair *tools READ tools NOTIFY changed)
    Q_PROPERTY(SpeedDiagnostic *diagnostic READ diagnostic NOTIFY changed)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString appBuild READ appBuild CONSTANT)
    // Empty while no support address is configured: the row is not offered.
    Q_PROPERTY(QString supportAddress READ supportAddress CONSTANT)

public:
    struct Parts {
        SettingsPreferences *preferences = nullptr;
        AuthManager *auth = nullptr;
        DriveAboutService *about = nullptr;
        MediaToolsRepair *tools = nullptr;
        // "Reportar problema" of the About section.
        std::function<void(const ProblemReportDraft &)> openReportProblem;
        // The About section's mail and web links; the desktop's handler when empty.
        std::function<void(const QUrl &)> openUrl;
        // What the Claude card reaches outside itself; empty: it reads nothing.
        ClaudeCardServices claude;
        // The speed diagnostic of the "Downloads" section; none hides its card.
        SpeedDiagnostic *diagnostic = nullptr;
    };

    // The caller keeps the parts alive while views use them; an empty Parts takes
    // them away.
    static void install(Parts parts);

    static SettingsContext *instance();
    static SettingsContext *create(QQmlEngine *engine, QJSEngine *scriptEngine);

    SettingsPreferences *preferences() const;
    AuthManager *auth() const { return m_parts.auth; }
    DriveAboutService *about() const { return m_parts.about; }
    MediaToolsRepair *tools() const { return m_parts.tools; }
    const ClaudeCardServices &claudeServices() const { return m_parts.claude; }
    SpeedDiagnostic *diagnostic() const { return m_parts.diagnostic; }

    QString appVersion() const;
    QString appBuild() const;
    QString supportAddress() const;

    // The quota of the current account, asked again each time the "Conta"
    // section comes on screen (SettingsQuotaTask) and given up when `stop` is
    // requested; while a refresh runs already, nothing more is asked.
    void refreshQuota(std::stop_token stop);
    Q_INVOKABLE void openReportProblem();
    Q_INVOKABLE void openSupport();
    Q_INVOKABLE void openTerms();
    Q_INVOKABLE void openPrivacy();

Q_SIGNALS:
    void changed();

private:
    SettingsContext() = default;
    void openUrl(const QUrl &url);

    Parts m_parts;
    // The preferences views get before the application installs its own.
    mutable std::unique_ptr<SettingsPreferences> m_standIn;
};

// "Versão" and "Build" of the About card: the given text, or "1.0" and "1" when
// the build names none.
QString aboutVersionText(const QString &version);
QString aboutBuildText(const QString &build);
