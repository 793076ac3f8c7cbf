#pragma once

#include "settings/ProblemReportDraft.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The hand-over point between the screens that offer "Reportar problema" and the
// single problem-report window: the draft of the last opening and a revision that
// grows with every hand-over, so the window can tell a new opening from a redraw.
// Only the opener (AppCommands) writes it. One object for the process, exposed to
// QML as the singleton ProblemReportCenter. Main thread only.
class ProblemReportCenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString origin READ origin NOTIFY draftChanged)
    Q_PROPERTY(QString transferKind READ transferKind NOTIFY draftChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY draftChanged)
    Q_PROPERTY(QString source READ source NOTIFY draftChanged)
    Q_PROPERTY(int revision READ revision NOTIFY draftChanged)

public:
    static ProblemReportCenter &shared();
    static ProblemReportCenter *create(QQmlEngine *engine, QJSEngine *scriptEngine);

    const ProblemReportDraft &draft() const { return m_draft; }
    // Stores the draft, then steps the revision.
    void handOver(ProblemReportDraft draft);

    QString origin() const { return ProblemReportTexts::rawValue(m_draft.origin); }
    QString transferKind() const { return ProblemReportTexts::rawValue(m_draft.transferKind); }
    QString errorMessage() const { return m_draft.errorMessage.value_or(QString()); }
    QString source() const { return m_draft.source.value_or(QString()); }
    int revision() const { return m_revision; }

Q_SIGNALS:
    void draftChanged();

private:
    // Private, so that QML takes the one instance from create() instead of
    // making its own (QML prefers a default constructor it can reach).
    ProblemReportCenter() = default;

    ProblemReportDraft m_draft;
    int m_revision = 0;
};
