/*
 * Turns a finished preview into the properties the preview window binds to. show sets the title,
 * source, kind and text before it raises the shown flag and emits once, so listeners read one
 * consistent state. close lowers the flag and leaves the content as it was.
 */
#include "browser/PreviewViewer.h"

#include <QFile>

PreviewViewer::PreviewViewer(QObject *parent)
    : QObject(parent)
{
}

void PreviewViewer::show(const PreviewManager::Shown &shown)
{
    m_title = shown.title;
    m_source = QUrl::fromLocalFile(shown.path);
    // The image and PDF branches set no text, so what an earlier preview left must go here.
    m_text.clear();
    switch (shown.road) {
    case PreviewRules::Road::image:
        m_kind = QStringLiteral("image");
        break;
    case PreviewRules::Road::pdf:
        m_kind = QStringLiteral("pdf");
        break;
    default: {
        m_kind = QStringLiteral("text");
        QFile file(shown.path);
        if (file.open(QIODevice::ReadOnly)) {
            m_text = QString::fromUtf8(file.read(maxTextBytes));
            if (file.size() > maxTextBytes)
                m_text += QStringLiteral("\n…");
        } else {
            m_text = QStringLiteral("Não foi possível ler a prévia deste arquivo.");
        }
        break;
    }
    }
    m_shown = true;
    Q_EMIT changed();
}

void PreviewViewer::close()
{
    if (!m_shown)
        return;
    m_shown = false;
    Q_EMIT changed();
}

#include "moc_PreviewViewer.cpp"
