/*
 * Asks the desktop portal for a folder and translates its three outcomes into the callback's two
 * values, a folder or none and whether the user decided. The callback runs once for each answer
 * handled.
 */
#include "browser/PortalDownloadFolderPicker.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcDownloadFolderPicker, "com.brenvald.KoviRadurevava.browser")

}

PortalDownloadFolderPicker::PortalDownloadFolderPicker(QDBusConnection connection,
                                                       std::chrono::milliseconds answerDeadline)
    : m_portal(std::move(connection), nullptr, answerDeadline)
{
}

void PortalDownloadFolderPicker::chooseDownloadFolder(const QString &startFolder,
                                                      std::function<void(std::optional<QString>, bool)> chosen)
{
    PortalFolderPicker::Request request;
    request.title = QStringLiteral("Escolha onde salvar");
    request.acceptLabel = QStringLiteral("Baixar aqui");
    request.startFolder = startFolder;
    // The start folder is captured by value because the answer can come after the caller's
    // reference has ended.
    m_portal.chooseFolder(request, [startFolder, chosen = std::move(chosen)](const PortalFolderPicker::Answer &answer) {
        switch (answer.outcome) {
        case PortalFolderPicker::Answer::Outcome::chosen:
            chosen(answer.folder, true);
            return;
        case PortalFolderPicker::Answer::Outcome::cancelled:
            // Only a cancel that carries a failure text is logged; without one it passes quietly.
            // Both report no folder with true, so the caller sees the same cancel.
            if (!answer.failure.isEmpty())
                qCWarning(lcDownloadFolderPicker).noquote() << answer.failure + QStringLiteral("; nothing was downloaded");
            chosen(std::nullopt, true);
            return;
        case PortalFolderPicker::Answer::Outcome::unavailable:
            qCWarning(lcDownloadFolderPicker).noquote()
                << "no desktop folder chooser answered (" + answer.failure
                       + "); downloading into the stored download folder" << startFolder;
            // False marks a folder nobody picked, which lets the caller use it without remembering
            // it as a choice.
            chosen(startFolder, false);
            return;
        }
    });
}
