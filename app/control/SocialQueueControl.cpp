/*
 * Describes the social download queue to the control commands. entries() fetches the items through
 * the access functions and turns each one's status into a phase, which tells what the controls may
 * do, and a word for the reader. Both come from the same status value but differ in detail:
 * fetching info and downloading are one phase with two words.
 */
#include "control/SocialQueueControl.h"

namespace {

ControlledQueue::Phase phaseOf(SocialDownloadStatus::Case status)
{
    using Case = SocialDownloadStatus::Case;
    using Phase = ControlledQueue::Phase;
    // Converting has a phase of its own, apart from running, because the controls treat it
    // differently. Completed, failed and cancelled all leave the switch and become ended.
    switch (status) {
    case Case::queued:
        return Phase::waiting;
    case Case::fetchingInfo:
    case Case::downloading:
        return Phase::running;
    case Case::converting:
        return Phase::finishing;
    case Case::paused:
        return Phase::paused;
    case Case::completed:
    case Case::failed:
    case Case::cancelled:
        break;
    }
    return Phase::ended;
}

}

QString SocialQueueControl::statusWord(SocialDownloadStatus::Case status)
{
    using Case = SocialDownloadStatus::Case;
    switch (status) {
    case Case::queued:
        return QStringLiteral("na fila");
    case Case::fetchingInfo:
        return QStringLiteral("buscando info...");
    case Case::downloading:
        return QStringLiteral("baixando");
    case Case::converting:
        return QStringLiteral("convertendo");
    case Case::completed:
        return QStringLiteral("concluído");
    case Case::failed:
        return QStringLiteral("erro");
    case Case::cancelled:
        return QStringLiteral("cancelado");
    case Case::paused:
        // Paused leaves the switch for the return below it, so every path gives back a text.
        break;
    }
    return QStringLiteral("pausado");
}

QList<ControlledQueue::Entry> SocialQueueControl::entries() const
{
    QList<Entry> entries;
    for (const SocialDownloadItem &item : m_access.items()) {
        QJsonObject described{
            {QStringLiteral("id"), ControlledQueueText::idText(item.id)},
            {QStringLiteral("tipo"), QStringLiteral("rede social")},
            {QStringLiteral("nome"), item.title},
            {QStringLiteral("progresso"), ControlledQueueText::progressText(item.progress)},
            {QStringLiteral("status"), statusWord(item.status.kind)},
        };
        // Only a failed item carries its message; in any other status the key is absent.
        if (item.status.kind == SocialDownloadStatus::Case::failed)
            described.insert(QStringLiteral("erro"), item.status.message);
        // Tested apart from the status, so the path appears whenever the item has one.
        if (item.outputFilePath)
            described.insert(QStringLiteral("arquivo"), *item.outputFilePath);
        entries.append({item.id, phaseOf(item.status.kind), described});
    }
    return entries;
}
