#pragma once

#include "browser/PreviewManager.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What the application's own preview window shows: one downloaded preview file,
// as an image, a PDF or plain text (the first 2 MiB, read as UTF-8). The window
// binds to it; a new preview replaces the one shown. Main thread only.
class PreviewViewer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application has one preview viewer.")
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // "image", "pdf" or "text".
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QUrl source READ source NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    static constexpr qint64 maxTextBytes = 2 * 1024 * 1024;

    explicit PreviewViewer(QObject *parent = nullptr);

    void show(const PreviewManager::Shown &shown);
    Q_INVOKABLE void close();

    bool isShown() const { return m_shown; }
    QString title() const { return m_title; }
    QString kind() const { return m_kind; }
    QUrl source() const { return m_source; }
    QString text() const { return m_text; }

Q_SIGNALS:
    void changed();

private:
    bool m_shown = false;
    QString m_title;
    QString m_kind;
    QUrl m_source;
    QString m_text;
};
