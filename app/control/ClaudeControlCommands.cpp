#include "control/ClaudeControlCommands.h"

#include "control/ControlWire.h"
#include "control/UploadPathRules.h"
#include "drive/DriveQueryText.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

using Failure = ClaudeControlCommands::Failure;

const QString statusBadID = QStringLiteral("Id inválido. Use o id devolvido por enviar_ao_drive ou listar_fila.");
const QString statusNotFound =
    QStringLiteral("Transferência não encontrada (o app pode ter sido reaberto e limpado a lista).");
const QString controlBadID = QStringLiteral("Id inválido. Use o id de listar_fila.");
const QString controlNotFound = QStringLiteral("Transferência não encontrada.");
const QString notPaused = QStringLiteral("Esta transferência não está pausada.");
const QString cannotPause = QStringLiteral("Esta transferência não pode ser pausada agora (itens já terminados e a "
                                           "conversão final de redes sociais não pausam).");
const QString cannotCancel =
    QStringLiteral("Esta transferência já terminou (concluída, ignorada, com erro ou cancelada) e não pode ser "
                   "cancelada.");
const QString pauseRestartNotice = QStringLiteral("Pausado. Este item começa do zero ao retomar.");

const QString notSignedIn = QStringLiteral("Entre com a conta Google no Kovi Radurevava para enviar ao Drive.");
const QString readOnlyAccount =
    QStringLiteral("A conta atual só tem permissão de leitura no Drive. Autorize o envio no app.");
const QString badPathCount = QStringLiteral("Informe de 1 a 200 arquivos ou pastas.");
const QString notAccepted = QStringLiteral("O Kovi não aceitou o envio.");
const QString userRefused =
    QStringLiteral("O envio não foi feito: o pedido foi recusado no Kovi Radurevava. Nada foi enviado.");
const QString nobodyAnswered = QStringLiteral(
    "O envio não foi feito: ninguém confirmou o pedido no Kovi Radurevava a tempo. Nada foi enviado.");
constexpr qsizetype mostPaths = 200;

// A UUID in its hyphenated text form, either letter case, and nothing else: no
// braces, and no line break after it ("$" alone would let one through).
std::optional<QUuid> uuidOf(const QJsonValue &value)
{
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    if (!value.isString() || !form.match(value.toString()).hasMatch())
        return std::nullopt;
    return QUuid::fromString(value.toString());
}

QString nonEmptyText(const QJsonObject &request, const QString &key)
{
    const QJsonValue value = request.value(key);
    return value.isString() ? value.toString() : QString();
}

// A path of the request that is not queued yet, and the item it leads to now.
struct FreshItem {
    QString asked; // standardised, as the request named it
    ConfirmedSource source;
};

struct UploadPlan {
    QString email;
    QString folderID;
    std::optional<QString> folderName;
    QList<FreshItem> fresh;                     // request order
    QList<QPair<QString, QUuid>> alreadyQueued; // path, upload holding it
};

QStringList placesOf(const QList<FreshItem> &items)
{
    QStringList places;
    for (const FreshItem &item : items)
        places.append(item.source.path);
    return places;
}

// Every check of an upload request, in the order their messages take
// precedence; throws the first that fails. The destination is the request's or
// the Drive browser's folder, or `shown` once the user accepted that one.
UploadPlan planUpload(const QJsonObject &request, ControlUploadTarget &target, const QString &home,
                      const UploadPlan *shown = nullptr)
{
    const ControlUploadTarget::Account account = target.account();
    if (!account.signedIn || account.email.isEmpty())
        throw Failure{notSignedIn};
    if (account.needsDriveAuthorizationUpgrade)
        throw Failure{readOnlyAccount};
    const QString requested = nonEmptyText(request, QStringLiteral("account"));
    if (!requested.isEmpty() && requested.compare(account.email, Qt::CaseInsensitive) != 0)
        throw Failure{QStringLiteral("A conta ativa no app é ") + account.email
                      + QStringLiteral(". Troque a conta no app para enviar com ") + requested + QLatin1Char('.')};

    const QJsonValue pathsValue = request.value(QStringLiteral("paths"));
    if (!pathsValue.isArray() || pathsValue.toArray().isEmpty() || pathsValue.toArray().size() > mostPaths)
        throw Failure{badPathCount};
    QStringList paths;
    for (const QJsonValue &element : pathsValue.toArray()) {
        if (!element.isString())
            throw Failure{badPathCount};
        paths.append(element.toString());
    }

    QList<FreshItem> named;
    for (const QString &path : std::as_const(paths)) {
        const std::optional<QString> clean = UploadPathRules::standardized(path, home);
        if (!clean)
            throw Failure{QStringLiteral("Use o caminho completo (começando com / ou ~/), não um caminho relativo: ")
                          + path};
        if (std::optional<QString> reason = UploadPathRules::refusal(*clean, home))
            throw Failure{*reason};
        // The user is shown, and the upload gets, the place the links lead to (a
        // name like /dev/fd/1 tells nothing of what it opens), with what is there now.
        const std::optional<ConfirmedSource> source =
            QFileInfo::exists(*clean) ? ConfirmedSource::of(UploadPathRules::identity(*clean)) : std::nullopt;
        if (!source)
            throw Failure{QStringLiteral("Não encontrei: ") + *clean};
        named.append({*clean, *source});
    }

    // The id goes into Drive requests and before the user as "Pasta no Drive":
    // only what can be an id gets that far.
    const QString folderID = nonEmptyText(request, QStringLiteral("folderId"));
    if (!folderID.isEmpty() && !DriveIds::isValid(folderID))
        throw Failure{QStringLiteral("Id de pasta do Drive inválido: ") + folderID
                      + QStringLiteral(". Use o id que aparece no endereço da pasta no Drive (depois de /folders/).")};

    UploadPlan plan;
    plan.email = account.email;
    const ControlUploadTarget::Folder current = target.currentFolder();
    plan.folderID = folderID.isEmpty() ? current.id : folderID;
    if (plan.folderID == current.id)
        plan.folderName = current.name;
    if (shown) {
        plan.folderID = shown->folderID;
        plan.folderName = shown->folderName;
    }

    // One file is one file whether it was named through a link or not.
    QHash<QString, QUuid> queuedByIdentity;
    for (const ControlUploadTarget::QueuedUpload &upload : target.uploads()) {
        if (upload.unfinished && upload.folderID == plan.folderID)
            queuedByIdentity.insert(UploadPathRules::identity(upload.filePath), upload.id);
    }
    QSet<QString> reported;
    for (const FreshItem &item : std::as_const(named)) {
        const auto holder = queuedByIdentity.constFind(item.source.path);
        if (holder == queuedByIdentity.cend()) {
            plan.fresh.append(item);
        } else if (!reported.contains(item.asked)) {
            reported.insert(item.asked);
            plan.alreadyQueued.append({item.asked, *holder});
        }
    }
    return plan;
}

// The result of "upload": what this request queued and what was queued already.
QJsonObject uploadResult(const UploadPlan &plan, const QList<QUuid> &queued, const QString &notice)
{
    QJsonArray ids;
    for (const QUuid &id : queued)
        ids.append(ControlledQueueText::idText(id));
    QJsonObject result{{QStringLiteral("na_fila"), ids.size()},
                       {QStringLiteral("ids"), ids},
                       {QStringLiteral("conta"), plan.email},
                       {QStringLiteral("pasta"), plan.folderName.value_or(plan.folderID)},
                       {QStringLiteral("aviso"), notice}};
    if (!plan.alreadyQueued.isEmpty()) {
        QJsonArray held;
        for (const auto &[path, id] : plan.alreadyQueued)
            held.append(QJsonObject{{QStringLiteral("arquivo"), path},
                                    {QStringLiteral("id"), ControlledQueueText::idText(id)}});
        result.insert(QStringLiteral("ja_na_fila"), held);
    }
    return result;
}

// After the user accepted `asked`: the queue, the account or the files may have
// changed during the question, so everything is checked again, and only what the
// user saw may go: to the folder shown, with the account shown, and for each name
// still to queue the item it led to when asked. The upload itself finds out if
// that item changed since (ConfirmedSource).
QJsonObject queueAccepted(const QJsonObject &request, const UploadPlan &asked, ControlUploadTarget &target,
                          const QString &home)
{
    const UploadPlan plan = planUpload(request, target, home, &asked);
    // The queue uploads with the account signed in now, which must be the one shown.
    if (plan.email.compare(asked.email, Qt::CaseInsensitive) != 0)
        throw Failure{QStringLiteral("A conta ativa mudou enquanto o pedido esperava a confirmação (era ") + asked.email
                      + QStringLiteral(", agora é ") + plan.email
                      + QStringLiteral("). Nada foi enviado; peça o envio de novo.")};
    QList<ConfirmedSource> toQueue;
    for (const FreshItem &item : plan.fresh) {
        const auto seen = std::find_if(asked.fresh.cbegin(), asked.fresh.cend(),
                                       [&](const FreshItem &shown) { return shown.asked == item.asked; });
        if (seen != asked.fresh.cend())
            toQueue.append(seen->source);
    }
    QList<QUuid> queued;
    if (!toQueue.isEmpty())
        queued = target.enqueue(toQueue, plan.folderID, plan.folderName);
    if (queued.isEmpty() && plan.alreadyQueued.isEmpty())
        throw Failure{notAccepted};
    return uploadResult(plan, queued, ClaudeControlCommands::uploadNotice);
}

// While the user has not answered: nothing queued by this request yet.
QJsonObject waitingResult(const UploadPlan &plan)
{
    QJsonObject result = uploadResult(plan, {}, ClaudeControlCommands::waitingNotice);
    result.insert(QStringLiteral("aguardando_confirmacao"), true);
    return result;
}

}

QList<ControlledQueue *> ClaudeControlCommands::queues() const
{
    QList<ControlledQueue *> all;
    for (ControlledQueue *queue : {m_targets.downloads, m_targets.uploads, m_targets.social}) {
        if (queue)
            all.append(queue);
    }
    return all;
}

std::optional<ClaudeControlCommands::Found> ClaudeControlCommands::find(const QUuid &id) const
{
    for (ControlledQueue *queue : queues()) {
        for (const ControlledQueue::Entry &entry : queue->entries()) {
            if (entry.id == id)
                return Found{queue, entry};
        }
    }
    return std::nullopt;
}

QCoro::Task<QJsonObject> ClaudeControlCommands::reply(QJsonObject request, std::shared_ptr<ControlCaller> caller)
{
    try {
        const QJsonValue command = request.value(QStringLiteral("command"));
        const QString word = command.isString() ? command.toString() : QString();
        QJsonObject result;
        if (word == QLatin1String("list"))
            result = list();
        else if (word == QLatin1String("status"))
            result = status(request);
        else if (word == QLatin1String("pause"))
            result = control(request, Action::pause);
        else if (word == QLatin1String("resume"))
            result = control(request, Action::resume);
        else if (word == QLatin1String("cancel"))
            result = control(request, Action::cancel);
        else if (word == QLatin1String("upload"))
            result = co_await upload(std::move(request), std::move(caller));
        else
            throw Failure{ControlWire::unknownCommand};
        co_return ControlWire::success(result);
    } catch (const Failure &failure) {
        co_return ControlWire::failure(failure.message);
    } catch (...) {
        co_return ControlWire::failure(ControlWire::couldNotRun);
    }
}

QJsonObject ClaudeControlCommands::list() const
{
    QJsonArray items;
    for (ControlledQueue *queue : queues()) {
        for (const ControlledQueue::Entry &entry : queue->entries())
            items.append(entry.item);
    }
    return QJsonObject{{QStringLiteral("transferencias"), items}, {QStringLiteral("total"), items.size()}};
}

QJsonObject ClaudeControlCommands::status(const QJsonObject &request) const
{
    const std::optional<QUuid> id = uuidOf(request.value(QStringLiteral("id")));
    if (!id)
        throw Failure{statusBadID};
    if (const std::optional<Found> found = find(*id))
        return found->entry.item;
    throw Failure{statusNotFound};
}

QJsonObject ClaudeControlCommands::control(const QJsonObject &request, Action action)
{
    const QJsonValue idValue = request.value(QStringLiteral("id"));
    const std::optional<QUuid> id = uuidOf(idValue);
    if (!id)
        throw Failure{controlBadID};
    const std::optional<Found> found = find(*id);
    if (!found)
        throw Failure{controlNotFound};
    const ControlledQueue::Phase phase = found->entry.phase;

    QJsonObject result{{QStringLiteral("id"), idValue.toString()}};
    switch (action) {
    case Action::resume:
        if (phase != ControlledQueue::Phase::paused)
            throw Failure{notPaused};
        found->queue->resume(*id);
        result.insert(QStringLiteral("pedido"), QStringLiteral("retomado"));
        break;
    case Action::cancel:
        // A finished download stays finished: its file and its record are the user's.
        if (phase == ControlledQueue::Phase::ended)
            throw Failure{cannotCancel};
        found->queue->cancel(*id);
        result.insert(QStringLiteral("pedido"), QStringLiteral("cancelado"));
        break;
    case Action::pause: {
        if (phase != ControlledQueue::Phase::paused)
            found->queue->pause(*id);
        const std::optional<Found> after = find(*id);
        if (!after || after->entry.phase != ControlledQueue::Phase::paused)
            throw Failure{cannotPause};
        result.insert(QStringLiteral("pedido"), QStringLiteral("pausado"));
        if (found->queue->pauseRestartsFromZero())
            result.insert(QStringLiteral("aviso"), pauseRestartNotice);
        break;
    }
    }
    return result;
}

QCoro::Task<QJsonObject> ClaudeControlCommands::upload(QJsonObject request, std::shared_ptr<ControlCaller> caller)
{
    if (!m_targets.uploadTarget)
        throw Failure{ControlWire::couldNotRun};
    ControlUploadTarget &target = *m_targets.uploadTarget;
    const UploadPlan asked = planUpload(request, target, m_targets.home);
    if (asked.fresh.isEmpty())
        co_return uploadResult(asked, {}, uploadNotice);

    if (!m_targets.confirmer)
        throw Failure{userRefused};
    // The user may answer later than the caller can wait: it then hears that
    // the request waits in the window, and the answer still counts. A caller
    // already told that nothing could run gets no question behind its back.
    if (!caller->replyMeanwhile(ControlWire::success(waitingResult(asked))))
        throw Failure{ControlWire::couldNotRun};
    // A named request: a braced temporary inside co_await is not safe with every compiler.
    UploadConfirmer::Request question{placesOf(asked.fresh), asked.folderName.value_or(asked.folderID), asked.email};
    const UploadConfirmer::Answer answer = co_await m_targets.confirmer->confirm(std::move(question));
    if (answer == UploadConfirmer::Answer::refused)
        throw Failure{userRefused};
    if (answer == UploadConfirmer::Answer::expired)
        throw Failure{nobodyAnswered};
    try {
        co_return queueAccepted(request, asked, target, m_targets.home);
    } catch (const Failure &failure) {
        // The user pressed "Enviar" and waits for the upload: the window says why none comes.
        m_targets.confirmer->tellNotSent(failure.message);
        throw;
    }
}

