#pragma once

#include "shell/services/ExternalControl.h"

class AppURLIntake;
class ClaudeControlServer;

// The control socket and the URL intake in the shell's service slots.

class ClaudeControlServerSlot final : public ControlServer {
public:
    explicit ClaudeControlServerSlot(ClaudeControlServer &server) : m_server(server) {}
    void setEnabled(bool on, const QString &socketPath) override;

private:
    ClaudeControlServer &m_server;
};

class AppURLIntakeSlot final : public UrlIntake {
public:
    explicit AppURLIntakeSlot(AppURLIntake &intake) : m_intake(intake) {}
    QCoro::Task<> handleOpenURL(QUrl url) override;

private:
    AppURLIntake &m_intake;
};
