/*
 * Builds the objects behind the settings views and lends them to SettingsContext as raw pointers,
 * keeping ownership in Parts. Construction follows the dependencies: the preferences' folder hook
 * needs the picker, and the diagnostic's callbacks need the preferences, so install() comes last,
 * once everything exists. The objects passed in by reference are not owned and must outlive the
 * assembly.
 */
#include "settings/SettingsAssembly.h"

#include "foundation/NotificationManager.h"
#include "platform/PortalFolderPicker.h"
#include "social/BundledToolsManager.h"

#include <QDBusConnection>

// Members are destroyed in reverse order, so the diagnostic goes before the preferences its
// callbacks point to, and the preferences go before the picker their hook refers to. Keep this
// order when adding a part.
struct SettingsAssembly::Parts {
    PortalFolderPicker folderPicker{QDBusConnection::sessionBus()};
    std::unique_ptr<SettingsPreferences> preferences;
    std::unique_ptr<MediaToolsRepair> tools;
    std::unique_ptr<SpeedDiagnostic> diagnostic;
};

SettingsAssembly::SettingsAssembly(Services services) : m_parts(std::make_unique<Parts>())
{
    PortalFolderPicker &picker = m_parts->folderPicker;
    m_parts->preferences = std::make_unique<SettingsPreferences>(
        services.defaults,
        SettingsPreferences::Hooks{
            [] { NotificationManager::shared().requestAuthorization(); },
            [&picker](const QString &start, std::function<void(std::optional<QString>)> chosen) {
                PortalFolderPicker::Request request;
                request.acceptLabel = QStringLiteral("Selecionar");
                request.startFolder = start;
                // Cancelled, or no chooser answered: the stored folder stays.
                picker.chooseFolder(request, [chosen = std::move(chosen)](const PortalFolderPicker::Answer &answer) {
                    chosen(answer.outcome == PortalFolderPicker::Answer::Outcome::chosen
                               ? std::optional<QString>(answer.folder)
                               : std::nullopt);
                });
            }});
    m_parts->tools = std::make_unique<MediaToolsRepair>(MediaToolsRepair::Services{
        [](const QString &tool) { return BundledToolsManager::shared().isToolAvailable(tool); },
        []() -> QCoro::Task<QString> { co_return co_await BundledToolsManager::shared().diagnoseAndRepair(); }});
    SettingsPreferences *preferences = m_parts->preferences.get();
    // Takes the address of the store itself, not of the `services` parameter, so the lambda stays
    // valid after the constructor returns.
    UserDefaults *defaults = &services.defaults;
    SpeedDiagnostic::Services diagnostic;
    diagnostic.tokens = &services.auth;
    diagnostic.http = &services.http;
    diagnostic.destinationFolder = [preferences] { return preferences->shownDownloadFolder(); };
    diagnostic.currentPreset = [defaults] { return TransferPresets::read(*defaults); };
    diagnostic.applyPreset = [preferences](TransferPreset preset) { preferences->applyPreset(preset); };
    m_parts->diagnostic = std::make_unique<SpeedDiagnostic>(std::move(diagnostic));
    // The values follow the declaration order of SettingsContext::Parts. The bare {} is openUrl,
    // left empty so that links go to the desktop's handler.
    SettingsContext::install({m_parts->preferences.get(), &services.auth, &services.about, m_parts->tools.get(),
                              std::move(services.openReportProblem), {}, std::move(services.claude),
                              m_parts->diagnostic.get()});
}

SettingsAssembly::~SettingsAssembly()
{
    // Runs before m_parts is freed, so views drop the pointers while the objects still exist.
    SettingsContext::install({});
}

SettingsPreferences &SettingsAssembly::preferences()
{
    return *m_parts->preferences;
}
