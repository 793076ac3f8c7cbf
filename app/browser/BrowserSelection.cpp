/*
 * Turns clicks and checkbox toggles into a set of selected ids plus an anchor. Each gesture copies
 * the current state, works out the complete next set and anchor, and hands both to replace, which
 * alone writes the two members and emits selectionChanged. Gestures therefore never edit
 * m_selected in place, and one gesture gives at most one signal.
 */
#include "browser/BrowserSelection.h"

#include <algorithm>

BrowserSelection::BrowserSelection(QObject *parent)
    : QObject(parent)
{
}

BrowserSelection::Modifiers BrowserSelection::fromKeyboard(Qt::KeyboardModifiers modifiers)
{
    Modifiers result;
    if (modifiers & Qt::ShiftModifier)
        result |= shift;
    if (modifiers & Qt::ControlModifier)
        result |= command;
    return result;
}

void BrowserSelection::handleFileClick(const QString &id, const QStringList &visibleIds, Modifiers modifiers)
{
    const qsizetype clicked = visibleIds.indexOf(id);
    // An id missing from the list changes nothing, not even on a plain click.
    if (clicked < 0)
        return;
    // Stays -1 both without an anchor and when the anchor is not listed; a Shift-click is then
    // handled like the same click without Shift.
    const qsizetype anchorAt = m_anchor ? visibleIds.indexOf(*m_anchor) : -1;
    if ((modifiers & shift) && anchorAt >= 0) {
        QSet<QString> range;
        for (qsizetype i = std::min(anchorAt, clicked); i <= std::max(anchorAt, clicked); ++i)
            range.insert(visibleIds.at(i));
        if (modifiers & command)
            range.unite(m_selected);
        // The anchor stays put, so the next Shift-click pivots on it again: with a b c d listed
        // and anchor b, Shift-click on d selects b c d, then on a selects a b.
        replace(std::move(range), m_anchor);
        return;
    }
    if (modifiers & command) {
        QSet<QString> selected = m_selected;
        if (!selected.remove(id))
            selected.insert(id);
        // An existing anchor survives even when its own item is toggled off; only the first
        // Ctrl-click sets one.
        replace(std::move(selected), m_anchor ? m_anchor : std::optional<QString>(id));
        return;
    }
    replace({id}, id);
}

void BrowserSelection::toggleFileSelection(const QString &id)
{
    QSet<QString> selected = m_selected;
    if (!selected.contains(id)) {
        selected.insert(id);
        replace(std::move(selected), id);
        return;
    }
    selected.remove(id);
    std::optional<QString> anchor = m_anchor;
    if (anchor == id) {
        // The smallest remaining id, so the choice does not depend on hashing.
        anchor.reset();
        for (const QString &other : std::as_const(selected))
            if (!anchor || other < *anchor)
                anchor = other;
    }
    replace(std::move(selected), std::move(anchor));
}

bool BrowserSelection::allVisibleSelected(const QStringList &visibleIds) const
{
    if (visibleIds.isEmpty())
        return false;
    return std::all_of(visibleIds.begin(), visibleIds.end(), [this](const QString &id) { return m_selected.contains(id); });
}

void BrowserSelection::toggleSelectAll(const QStringList &visibleIds)
{
    if (allVisibleSelected(visibleIds)) {
        replace({}, std::nullopt);
        return;
    }
    QSet<QString> all(visibleIds.begin(), visibleIds.end());
    replace(std::move(all), visibleIds.isEmpty() ? std::nullopt : std::optional<QString>(visibleIds.constFirst()));
}

void BrowserSelection::clearSelection()
{
    replace({}, std::nullopt);
}

void BrowserSelection::selectOnly(const QString &id)
{
    replace({id}, id);
}

void BrowserSelection::pruneSelection(const QStringList &visibleIds)
{
    if (m_selected.isEmpty() && !m_anchor)
        return;
    const QSet<QString> visible(visibleIds.begin(), visibleIds.end());
    QSet<QString> kept = m_selected;
    kept.intersect(visible);
    std::optional<QString> anchor = m_anchor;
    if (anchor && !visible.contains(*anchor))
        anchor.reset();
    replace(std::move(kept), std::move(anchor));
}

QString BrowserSelection::countText(int n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" selecionado") : QStringLiteral(" selecionados"));
}

void BrowserSelection::replace(QSet<QString> selected, std::optional<QString> anchor)
{
    // Stops here when neither part differs, so repeated pruning stays silent.
    if (selected == m_selected && anchor == m_anchor)
        return;
    // Collects ids present in just one of the two sets, before m_selected is overwritten: from {a,
    // b} to {b, c} it holds a and c. It is empty when only the anchor moved.
    QSet<QString> changed;
    for (const QString &id : std::as_const(selected))
        if (!m_selected.contains(id))
            changed.insert(id);
    for (const QString &id : std::as_const(m_selected))
        if (!selected.contains(id))
            changed.insert(id);
    m_selected = std::move(selected);
    m_anchor = std::move(anchor);
    Q_EMIT selectionChanged(changed);
}

#include "moc_BrowserSelection.cpp"
