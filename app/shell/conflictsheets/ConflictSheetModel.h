#pragma once

#include "conflicts/ConflictInfo.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

class ConflictCoordinator;

// What the single-conflict sheet shows of the coordinator's pending conflict,
// and the sheet's two ways to answer it. The sheet binds these and calls the
// invokables; it decides nothing itself.
//
// A choice writes the answer into the coordinator and clears its pending
// conflict; the window, seeing the sheet go, calls deliverPendingResolution(),
// which resumes the waiting transfer. While no transfer waits, a choice changes
// nothing. The "apply to all" box starts cleared for every conflict shown.
class ConflictSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isShown READ isShown NOTIFY conflictChanged)
    Q_PROPERTY(bool canAnswer READ canAnswer NOTIFY canAnswerChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY conflictChanged)
    Q_PROPERTY(QString fileIconName READ fileIconName NOTIFY conflictChanged)
    Q_PROPERTY(QString statementIcon READ statementIcon NOTIFY conflictChanged)
    Q_PROPERTY(QString statementText READ statementText NOTIFY conflictChanged)
    // "success" or "warning": the theme colour of the statement.
    Q_PROPERTY(QString statementTone READ statementTone NOTIFY conflictChanged)
    // Lists of {label, value}, in the order the columns show them.
    Q_PROPERTY(QVariantList existingDetails READ existingDetails NOTIFY conflictChanged)
    Q_PROPERTY(QVariantList incomingDetails READ incomingDetails NOTIFY conflictChanged)
    Q_PROPERTY(bool applyToAll READ applyToAll WRITE setApplyToAll NOTIFY applyToAllChanged)
public:
    struct Statement {
        QString icon;
        QString text;
        QString tone;
    };
    struct Detail {
        QString label;
        QString value;
        bool operator==(const Detail &) const = default;
    };

    explicit ConflictSheetModel(ConflictCoordinator &coordinator, QObject *parent = nullptr);

    bool isShown() const;
    bool canAnswer() const;
    QString fileName() const;
    QString fileIconName() const { return fileIconNameFor(fileName()); }
    QString statementIcon() const { return statement().icon; }
    QString statementText() const { return statement().text; }
    QString statementTone() const { return statement().tone; }
    QVariantList existingDetails() const;
    QVariantList incomingDetails() const;
    bool applyToAll() const { return m_applyToAll; }
    void setApplyToAll(bool on);

    // "replace", "ignore" or "rename"; any other text changes nothing.
    Q_INVOKABLE void choose(const QString &resolution);
    // Escape and the "keep" button: `ignore`, never for all.
    Q_INVOKABLE void keepExistingAndClose();
    // The sheet went away by any means: the waiting transfer gets its answer
    // (`ignore` when none was chosen).
    Q_INVOKABLE void sheetClosed();

    // The rules, on a record, for the tests and the bulk list.
    static Statement statementFor(const ConflictInfo &conflict);
    static QString fileIconNameFor(const QString &fileName);
    static QList<Detail> existingDetailsFor(const ConflictInfo &conflict);
    static QList<Detail> incomingDetailsFor(const ConflictInfo &conflict);

Q_SIGNALS:
    void conflictChanged();
    void canAnswerChanged();
    void applyToAllChanged();

private:
    Statement statement() const;
    void answer(const QString &resolution, bool applyToAll);

    QPointer<ConflictCoordinator> m_coordinator;
    bool m_applyToAll = false;
};
