#include "settings/SettingsContext.h"

#include "BuildConfig.h"
#include "foundation/ExternalLinks.h"
#include "foundation/UserDefaults.h"
#include "settings/ProblemReportDraft.h"

#include <QDesktopServices>
#include <QQmlEngine>

QString aboutVersionText(const QString &version)
{
    return version.isEmpty() ? QStringLiteral("1.0") : version;
}

QString aboutBuildText(const QString &build)
{
    return build.isEmpty() ? QStringLiteral("1") : build;
}

SettingsContext *SettingsContext::instance()
{
    // Created on first use and never deleted, so no static destructor can run while something
    // still uses it.
    static SettingsContext *context = new SettingsContext();
    return context;
}

SettingsContext *SettingsContext::create(QQmlEngine *, QJSEngine *)
{
    SettingsContext *context = instance();
    // The context outlives every engine; none may delete it.
    QQmlEngine::setObjectOwnership(context, QQmlEngine::CppOwnership);
    return context;
}

void SettingsContext::install(Parts parts)
{
    SettingsContext *context = instance();
    // The new set is in place before changed() goes out, because bindings read the getters during
    // the signal.
    context->m_parts = std::move(parts);
    Q_EMIT context->changed();
}

SettingsPreferences *SettingsContext::preferences() const
{
    if (m_parts.preferences)
        return m_parts.preferences;
    // Built on the first read without installed preferences, then kept, so a pointer handed out
    // earlier stays valid after install(). It also serves again once the parts are withdrawn.
    if (!m_standIn)
        m_standIn = std::make_unique<SettingsPreferences>(UserDefaults::shared(), SettingsPreferences::Hooks{});
    return m_standIn.get();
}

QString SettingsContext::appVersion() const
{
    return aboutVersionText(QString::fromUtf8(BuildConfig::version));
}

QString SettingsContext::appBuild() const
{
    return aboutBuildText(QString::fromUtf8(BuildConfig::buildNumber));
}

QString SettingsContext::supportAddress() const
{
    // No configured address becomes an empty string, since the property has no null form.
    return ExternalLinks::supportAddress().value_or(QString());
}

void SettingsContext::refreshQuota(std::stop_token stop)
{
    if (m_parts.about)
        m_parts.about->refresh(std::move(stop));
}

void SettingsContext::openReportProblem()
{
    if (m_parts.openReportProblem)
        m_parts.openReportProblem(ProblemReportDraft{ProblemReportOrigin::settings, ProblemReportTransferKind::none,
                                                     std::nullopt, std::nullopt});
}

void SettingsContext::openSupport()
{
    // Without a support mail link nothing is opened.
    if (const std::optional<QUrl> mail = ExternalLinks::supportMailURL())
        openUrl(*mail);
}

void SettingsContext::openTerms()
{
    openUrl(ExternalLinks::termsURL());
}

void SettingsContext::openPrivacy()
{
    openUrl(ExternalLinks::privacyURL());
}

void SettingsContext::openUrl(const QUrl &url)
{
    if (m_parts.openUrl)
        m_parts.openUrl(url);
    else
        QDesktopServices::openUrl(url);
}

#include "moc_SettingsContext.cpp"
