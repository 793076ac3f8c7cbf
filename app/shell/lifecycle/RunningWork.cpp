#include "shell/lifecycle/RunningWork.h"

#include <algorithm>

bool RunningWork::any() const
{
    return std::any_of(m_sources.cbegin(), m_sources.cend(), [](const Source &source) { return source.busy(); });
}

QStringList RunningWork::busyKinds() const
{
    QStringList kinds;
    for (const Source &source : m_sources) {
        if (!source.busy())
            continue;
        const QString name = source.kind == Kind::driveTransfers    ? QStringLiteral("Drive transfers")
                             : source.kind == Kind::socialDownloads ? QStringLiteral("social downloads")
                                                                    : QStringLiteral("questions");
        if (!kinds.contains(name))
            kinds << name;
    }
    return kinds;
}

#include "moc_RunningWork.cpp"
