#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The texts that the transfer rows of every list share: where a paused transfer
// stopped, how many files of a paused folder are done, the warning that social
// downloads restart from the beginning, and the tooltip of the row's
// pause/resume button. Pure functions; the QML singleton exposes them to rows.
namespace TransferRowTexts {

// "Pausado em 42%", with " · <received> de <total>" when the total is known.
QString pausedProgress(double fraction, qint64 receivedBytes, qint64 totalBytes);
// "Pausado · 3 de 10 arquivos" (always the plural noun).
QString pausedFiles(int done, int total);
QString socialRestartNotice(int count);
// Social items are counted by the panel but listed only on their own screen:
// "1 item de redes sociais está na tela Redes sociais."; empty for none.
QString socialElsewhereNotice(int count);
// The pause/resume button's tooltip and accessible name; `kind` is "download",
// "upload" or "folder". While busy: "Retomando…" for the resume glyph, else "Pausando…".
QString pauseResumeHelp(bool isPaused, const QString &kind, bool isBusy);

}

class TransferRowText : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TransferRowText)
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE QString pausedProgress(double fraction, qint64 receivedBytes, qint64 totalBytes) const
    {
        return TransferRowTexts::pausedProgress(fraction, receivedBytes, totalBytes);
    }
    Q_INVOKABLE QString pausedFiles(int done, int total) const { return TransferRowTexts::pausedFiles(done, total); }
    Q_INVOKABLE QString socialRestartNotice(int count) const { return TransferRowTexts::socialRestartNotice(count); }
    Q_INVOKABLE QString pauseResumeHelp(bool isPaused, const QString &kind, bool isBusy) const
    {
        return TransferRowTexts::pauseResumeHelp(isPaused, kind, isBusy);
    }
};
