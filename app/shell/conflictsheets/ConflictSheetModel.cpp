/*
 * Presents the coordinator's pending conflict as display values and passes the chosen answer back.
 * The getters hold no copy of the conflict: each reads it afresh through isShown(), then hands it
 * to a static rule such as statementFor(), so they give empty values when nothing is pending. The
 * only state of its own is the "apply to all" box. Answering takes two steps: answer() records the
 * choice in the coordinator, and sheetClosed() later has it delivered.
 */
#include "shell/conflictsheets/ConflictSheetModel.h"

#include "conflicts/ConflictCoordinator.h"
#include "conflicts/FileNameRules.h"
#include "drive/FileSizeText.h"

#include <QLocale>
#include <QVariantMap>

namespace {

// Sizes below 1 count as unknown, so an empty file also reads "Desconhecido".
QString sizeText(qint64 bytes)
{
    return bytes >= 1 ? FileSizeText::format(bytes) : QStringLiteral("Desconhecido");
}

// Only the first 12 characters are shown, so a 64-character hash takes 13 with the ellipsis.
// Callers leave out empty hashes, which would otherwise show as a lone ellipsis.
QString hashText(const QString &hash) { return hash.left(12) + QChar(0x2026); }

// Detail is a plain struct with no meta-object, so QML cannot read its fields; a map gives it
// `label` and `value` by name.
QVariantList forViews(const QList<ConflictSheetModel::Detail> &details)
{
    QVariantList list;
    for (const auto &detail : details)
        list.append(QVariantMap{{QStringLiteral("label"), detail.label}, {QStringLiteral("value"), detail.value}});
    return list;
}

}

ConflictSheetModel::ConflictSheetModel(ConflictCoordinator &coordinator, QObject *parent)
    : QObject(parent)
    , m_coordinator(&coordinator)
{
    // The box is cleared before conflictChanged goes out, so a view that reacts to that signal
    // already reads it as off.
    connect(&coordinator, &ConflictCoordinator::pendingConflictChanged, this, [this] {
        // Every conflict comes up with the box cleared.
        setApplyToAll(false);
        Q_EMIT conflictChanged();
    });
    connect(&coordinator, &ConflictCoordinator::canAnswerChanged, this, &ConflictSheetModel::canAnswerChanged);
}

bool ConflictSheetModel::isShown() const { return m_coordinator && m_coordinator->hasPendingConflict(); }

bool ConflictSheetModel::canAnswer() const { return m_coordinator && m_coordinator->canAnswer(); }

// isShown() comes first because it covers both a destroyed coordinator and an absent conflict;
// only then may pendingConflict() be dereferenced.
QString ConflictSheetModel::fileName() const { return isShown() ? m_coordinator->pendingConflict()->fileName : QString(); }

ConflictSheetModel::Statement ConflictSheetModel::statement() const
{
    return isShown() ? statementFor(*m_coordinator->pendingConflict()) : Statement{};
}

QVariantList ConflictSheetModel::existingDetails() const
{
    return isShown() ? forViews(existingDetailsFor(*m_coordinator->pendingConflict())) : QVariantList{};
}

QVariantList ConflictSheetModel::incomingDetails() const
{
    return isShown() ? forViews(incomingDetailsFor(*m_coordinator->pendingConflict())) : QVariantList{};
}

void ConflictSheetModel::setApplyToAll(bool on)
{
    if (on == m_applyToAll)
        return;
    m_applyToAll = on;
    Q_EMIT applyToAllChanged();
}

// The box is passed as a value, so its reset when the pending conflict changes cannot alter the
// answer already on its way.
void ConflictSheetModel::choose(const QString &resolution) { answer(resolution, m_applyToAll); }

// Passes false instead of the box, so a ticked "apply to all" has no effect on this way out.
void ConflictSheetModel::keepExistingAndClose() { answer(QStringLiteral("ignore"), false); }

void ConflictSheetModel::answer(const QString &resolution, bool applyToAll)
{
    const auto value = ConflictResolutions::fromRawValue(resolution);
    // `ask` converts without error but settles nothing, so it is refused like unknown text.
    if (!m_coordinator || !value || *value == ConflictResolution::ask)
        return;
    m_coordinator->answer(*value, applyToAll);
}

void ConflictSheetModel::sheetClosed()
{
    if (!m_coordinator)
        return;
    // Closed from the window's side while still shown: it is no longer shown.
    if (m_coordinator->hasPendingConflict())
        m_coordinator->dismissPendingConflict();
    // Runs whether or not a conflict was still pending: after a choice it is already cleared, yet
    // its answer has still to be delivered. It must follow the dismissal, so that delivery finds
    // the sheet's conflict closed.
    m_coordinator->deliverPendingResolution();
}

// The strongest evidence wins, so the order of the tests matters. A match is taken from the
// record's own flag; two known hashes without that flag mean different contents, even at equal
// sizes. Sizes are compared only when a hash is missing: 100 against 200 bytes gives "Tamanhos
// diferentes", while 100 against an unknown 0 falls through to the neutral last statement.
ConflictSheetModel::Statement ConflictSheetModel::statementFor(const ConflictInfo &conflict)
{
    const QString differs = QStringLiteral("exclamationmark.circle.fill");
    const QString warning = QStringLiteral("warning");
    if (conflict.hashesMatch)
        return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("Arquivos idênticos (mesmo conteúdo)"),
                QStringLiteral("success")};
    if (!conflict.existingHash.isEmpty() && !conflict.incomingHash.isEmpty())
        return {differs, QStringLiteral("Conteúdos diferentes"), warning};
    if (conflict.existingSize >= 1 && conflict.incomingSize >= 1 && conflict.existingSize != conflict.incomingSize)
        return {differs, QStringLiteral("Tamanhos diferentes"), warning};
    return {QStringLiteral("doc.on.doc.fill"), QStringLiteral("Arquivo já existe no destino"), warning};
}

QString ConflictSheetModel::fileIconNameFor(const QString &fileName)
{
    // Only the part after the last slash counts, so a dot in a folder name is not taken for an
    // extension. The extension is lowercased to match the table: "MP4" finds "film.fill", and a
    // name without one gets the general document icon.
    const QString lastComponent = fileName.section(QLatin1Char('/'), -1);
    const QString extension = FileNameRules::splitExtension(lastComponent).extension.value_or(QString()).toLower();
    static const QList<std::pair<QStringList, QString>> icons{
        {{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("mkv"), QStringLiteral("avi")},
         QStringLiteral("film.fill")},
        {{QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("wav"), QStringLiteral("aac")},
         QStringLiteral("music.note")},
        {{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
          QStringLiteral("webp")},
         QStringLiteral("photo.fill")},
        {{QStringLiteral("zip"), QStringLiteral("rar"), QStringLiteral("7z")}, QStringLiteral("archivebox.fill")},
    };
    for (const auto &[extensions, icon] : icons) {
        if (extensions.contains(extension))
            return icon;
    }
    return QStringLiteral("doc.fill");
}

QList<ConflictSheetModel::Detail> ConflictSheetModel::existingDetailsFor(const ConflictInfo &conflict)
{
    QList<Detail> details{{QStringLiteral("Tamanho"), sizeText(conflict.existingSize)}};
    if (conflict.existingModifiedAt) {
        // The locale is fixed to Brazilian Portuguese to match the labels, whatever the system
        // uses; the time itself is shown in the local zone.
        const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
        details.append({QStringLiteral("Modificado"),
                         locale.toString(conflict.existingModifiedAt->toLocalTime(), QLocale::ShortFormat)});
    }
    if (!conflict.existingHash.isEmpty())
        details.append({QStringLiteral("Hash"), hashText(conflict.existingHash)});
    return details;
}

QList<ConflictSheetModel::Detail> ConflictSheetModel::incomingDetailsFor(const ConflictInfo &conflict)
{
    QList<Detail> details{{QStringLiteral("Tamanho"), sizeText(conflict.incomingSize)}};
    if (!conflict.incomingHash.isEmpty())
        details.append({QStringLiteral("Hash"), hashText(conflict.incomingHash)});
    return details;
}

#include "moc_ConflictSheetModel.cpp"
