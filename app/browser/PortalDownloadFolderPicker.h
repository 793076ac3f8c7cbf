#pragma once

#include "browser/BrowserDoors.h"
#include "platform/PortalFolderPicker.h"

#include <QDBusConnection>

// Where the browser's downloads go, asked through the desktop's folder chooser
// (the XDG portal): it opens at the stored download folder and confirms with
// "Baixar aqui"; closing it downloads nothing. When no portal answers at all,
// nobody can be asked: the downloads go to the folder the question would have
// opened at (the stored download folder, else the user's downloads), the user
// is told so (PortalFolderPicker's notice) and nothing is remembered as chosen. A portal that leaves the bus or hangs while asking ends the
// question as a cancel (the log says why), so the next download asks again.
// Main thread only.
class PortalDownloadFolderPicker final : public BrowserFolderPicker
{
public:
    explicit PortalDownloadFolderPicker(
        QDBusConnection connection,
        std::chrono::milliseconds answerDeadline = PortalFolderPicker::defaultAnswerDeadline);

    void chooseDownloadFolder(const QString &startFolder,
                              std::function<void(std::optional<QString> folder, bool pickedByUser)> chosen) override;

private:
    PortalFolderPicker m_portal;
};
