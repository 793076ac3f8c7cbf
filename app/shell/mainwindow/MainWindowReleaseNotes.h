#pragma once

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <stop_token>

class MainWindowState;
class UserDefaults;
class WhatsNewCenter;

// The main window's side of the release notes: each time the window is shown it
// learns (off the main thread) whether Claude is already connected to this copy,
// waits a moment so that the window settles, and asks the notes' centre whether
// to present them; it answers the sheet's two buttons and any other close.
// Main thread only.
class MainWindowReleaseNotes : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *center READ centerObject CONSTANT)
    Q_PROPERTY(bool claudeAlreadyConnected READ claudeAlreadyConnected NOTIFY claudeAlreadyConnectedChanged)
public:
    static constexpr std::chrono::milliseconds presentDelay{600};

    // `detectClaudeConnection` blocks (it reads configuration files) and runs on
    // a worker thread: true when a Claude client holds this copy's current entry.
    MainWindowReleaseNotes(WhatsNewCenter &center, MainWindowState &window, UserDefaults &defaults,
                           std::function<bool()> detectClaudeConnection, QObject *parent = nullptr);
    ~MainWindowReleaseNotes() override;

    // The application's detection: the current user's home, this copy's kovi-mcp.
    static bool detectClaudeConnection();

    QObject *centerObject() const;
    bool claudeAlreadyConnected() const { return m_claudeAlreadyConnected; }

    // Started each time the window comes on screen; the returned task ends once
    // the centre has been asked (or the window went away).
    QCoro::Task<void> windowShown();

    // "Conectar ao Claude": closes the notes and opens the settings' Claude card.
    Q_INVOKABLE void connectClaude();
    // "Agora não" / "Entendi", and any other way the sheet closes.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void claudeAlreadyConnectedChanged();

private:
    static QCoro::Task<void> presentAfterShow(QPointer<MainWindowReleaseNotes> self, std::function<bool()> detect,
                                              std::stop_token stop);
    void setClaudeAlreadyConnected(bool connected);

    WhatsNewCenter &m_center;
    MainWindowState &m_window;
    UserDefaults &m_defaults;
    std::function<bool()> m_detect;
    std::stop_source m_stop;
    bool m_claudeAlreadyConnected = false;
};
