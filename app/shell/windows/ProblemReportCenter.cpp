#include "shell/windows/ProblemReportCenter.h"

#include <QQmlEngine>

ProblemReportCenter &ProblemReportCenter::shared()
{
    // Lives as long as the process; QML never owns it.
    static ProblemReportCenter *center = new ProblemReportCenter;
    return *center;
}

ProblemReportCenter *ProblemReportCenter::create(QQmlEngine *, QJSEngine *)
{
    ProblemReportCenter *center = &shared();
    QQmlEngine::setObjectOwnership(center, QQmlEngine::CppOwnership);
    return center;
}

void ProblemReportCenter::handOver(ProblemReportDraft draft)
{
    m_draft = std::move(draft);
    ++m_revision;
    Q_EMIT draftChanged();
}

#include "moc_ProblemReportCenter.cpp"
