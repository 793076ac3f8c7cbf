#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

// The one-slot inbox of cloud links sent to the application from outside (its
// URL scheme: "kovidownloader://link?url=..."). The handler of the scheme puts a
// link here; the main window empties the slot and opens the link-download sheet
// with it. A second link that arrives before the window took the first replaces
// it. Main thread only.
class ExternalLinkRequests : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static ExternalLinkRequests &shared();

    const std::optional<QString> &pendingLink() const { return m_pendingLink; }
    void setPendingLink(std::optional<QString> link);

    // A "link" request of the application's scheme whose "url" is a cloud link
    // goes into the slot; anything else is refused and changes nothing.
    bool receive(const QUrl &schemeURL);
    // The cloud link a "link" request carries, or nothing.
    static std::optional<QString> cloudLinkOf(const QUrl &schemeURL);

Q_SIGNALS:
    void pendingLinkChanged();

private:
    std::optional<QString> m_pendingLink;
};

// Whether a text is a Google Drive, Dropbox or OneDrive share link (tried in that
// order), as the link sheet would accept it. Pure.
bool isSupportedCloudLink(const QString &text);
