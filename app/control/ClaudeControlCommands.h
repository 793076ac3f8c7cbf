#pragma once

#include "control/ControlCaller.h"
#include "control/ControlUploadTarget.h"
#include "control/ControlledQueue.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

// The command set behind control.sock: "list", "status", "pause", "resume",
// "cancel" and "upload" over the download, upload and social queues. Every
// reply is either {"ok":true,"result":…} or {"ok":false,"error":<Portuguese
// text for the user>}; a refused command changes nothing. Entries that have
// ended are never "cancelled" after the fact, and uploads asked from outside
// wait for the user's confirmation in the window: a caller that cannot wait for
// it is told so truthfully, and the user's answer still counts. Main thread only.
class ClaudeControlCommands {
public:
    struct Targets {
        ControlledQueue *downloads = nullptr;
        ControlledQueue *uploads = nullptr;
        ControlledQueue *social = nullptr; // none until the social queue is there
        ControlUploadTarget *uploadTarget = nullptr;
        UploadConfirmer *confirmer = nullptr;
        QString home;
    };

    // The error of a refused command; the message goes to the caller unchanged.
    struct Failure {
        QString message;
    };

    explicit ClaudeControlCommands(Targets targets) : m_targets(std::move(targets)) {}

    // The reply object for one request asked by `caller`.
    QCoro::Task<QJsonObject> reply(QJsonObject request,
                                   std::shared_ptr<ControlCaller> caller = std::make_shared<PatientCaller>());

    QJsonObject list() const;
    QJsonObject status(const QJsonObject &request) const;
    enum class Action { pause, resume, cancel };
    QJsonObject control(const QJsonObject &request, Action action);
    QCoro::Task<QJsonObject> upload(QJsonObject request, std::shared_ptr<ControlCaller> caller);

    static inline const QString uploadNotice =
        QStringLiteral("Use status_envio com cada id para acompanhar e receber o link do Drive.");
    // What a caller that cannot wait for the user's answer learns meanwhile.
    static inline const QString waitingNotice = QStringLiteral(
        "O pedido está esperando a confirmação na janela do Kovi Radurevava (\"Enviar ao Google Drive?\"); nada "
        "foi enviado ainda. Se for aceito, o envio aparece em listar_fila; use status_envio com o id dele para "
        "acompanhar e receber o link do Drive.");

private:
    struct Found {
        ControlledQueue *queue = nullptr;
        ControlledQueue::Entry entry;
    };
    std::optional<Found> find(const QUuid &id) const;
    QList<ControlledQueue *> queues() const;

    Targets m_targets;
};
