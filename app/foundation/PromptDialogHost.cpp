#include "foundation/PromptDialogHost.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <utility>

PromptDialogHost::PromptDialogHost(QString qmlFile, QObject *prompt)
    : m_qmlFile(std::move(qmlFile)), m_prompt(prompt)
{
}

PromptDialogHost::~PromptDialogHost()
{
    delete m_dialog.data();
}

void PromptDialogHost::hostIn(QQmlEngine &engine, QQuickWindow &window)
{
    if (!m_dialog) {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Kovi/") + m_qmlFile));
        m_dialog = component.createWithInitialProperties(
            {{QStringLiteral("prompt"), QVariant::fromValue<QObject *>(m_prompt.data())}});
        if (!m_dialog) {
            qWarning("%s: %s", qPrintable(m_qmlFile), qPrintable(component.errorString()));
            return;
        }
        QQmlEngine::setObjectOwnership(m_dialog, QQmlEngine::CppOwnership);
    }
    m_dialog->setParent(window.contentItem());
    m_dialog->setProperty("parent", QVariant::fromValue<QObject *>(window.contentItem()));
}
