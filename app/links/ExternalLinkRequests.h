#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The one-slot inbox of cloud links sent to the application from outside (its
// URL scheme). The handler of the scheme puts a link here; the main window
// empties the slot and opens the link-download sheet with it. A second link that
// arrives before the window took the first replaces it. Main thread only.
class ExternalLinkRequests : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static ExternalLinkRequests &shared();

    const std::optional<QString> &pendingLink() const { return m_pendingLink; }
    void setPendingLink(std::optional<QString> link);

Q_SIGNALS:
    void pendingLinkChanged();

private:
    std::optional<QString> m_pendingLink;
};
