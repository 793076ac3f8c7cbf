#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The browser's multiple selection, by item id, with the gestures of a desktop
// file manager: a click selects one item, Shift-click a range from the anchor,
// Ctrl-click toggles one item, the row checkbox toggles its item, Ctrl+A selects
// or clears every visible item. Ranges follow the display order the caller
// passes. After every change of the visible ids the selection and the anchor are
// cut down to them, so an item hidden by a filter leaves the selection for good.
// Main thread only; views bind `count`, `countText` and `isSelected`.
class BrowserSelection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window owns the browser selection.")
    Q_PROPERTY(int count READ count NOTIFY selectionChanged)
    Q_PROPERTY(QString anchorId READ anchorText NOTIFY selectionChanged)
    // The selection bar's badge; the selection only ever holds visible items.
    Q_PROPERTY(QString countText READ currentCountText NOTIFY selectionChanged)

public:
    enum Modifier { noModifier = 0x0, shift = 0x1, command = 0x2 };
    Q_DECLARE_FLAGS(Modifiers, Modifier)

    explicit BrowserSelection(QObject *parent = nullptr);

    const QSet<QString> &selectedIds() const { return m_selected; }
    const std::optional<QString> &anchor() const { return m_anchor; }
    int count() const { return int(m_selected.size()); }
    Q_INVOKABLE bool isSelected(const QString &id) const { return m_selected.contains(id); }

    // A click on a row or cell; `visibleIds` in display order. Only Shift and
    // Ctrl count (Qt::ShiftModifier, Qt::ControlModifier); Alt and Meta are ignored.
    void handleFileClick(const QString &id, const QStringList &visibleIds, Modifiers modifiers);
    static Modifiers fromKeyboard(Qt::KeyboardModifiers modifiers);
    // The row checkbox.
    void toggleFileSelection(const QString &id);
    // The header checkbox and Ctrl+A.
    void toggleSelectAll(const QStringList &visibleIds);
    bool allVisibleSelected(const QStringList &visibleIds) const;
    Q_INVOKABLE void clearSelection();
    // Makes `id` the whole selection and the anchor (the context-menu download of
    // an unselected item).
    void selectOnly(const QString &id);
    // After a change of the visible ids (order included).
    void pruneSelection(const QStringList &visibleIds);

    // "1 selecionado", "3 selecionados", for the n selected visible items.
    static QString countText(int n);

Q_SIGNALS:
    // Every change; `changedIds` are the ids whose selected state flipped, so list
    // models can repaint those rows only.
    void selectionChanged(const QSet<QString> &changedIds);

private:
    void replace(QSet<QString> selected, std::optional<QString> anchor);
    QString anchorText() const { return m_anchor.value_or(QString()); }
    QString currentCountText() const { return countText(count()); }

    QSet<QString> m_selected;
    std::optional<QString> m_anchor;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(BrowserSelection::Modifiers)
