#include "foundation/PromptDialogHost.h"

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <utility>

// Receives the prompt's notify signal, which is known only by its property's name.
class PromptDialogHost::Relay : public QObject {
    Q_OBJECT
public:
    explicit Relay(std::function<void()> changed) : m_changed(std::move(changed)) {}

public Q_SLOTS:
    void promptChanged() { m_changed(); }

private:
    std::function<void()> m_changed;
};

PromptDialogHost::PromptDialogHost(QString qmlFile, QObject *prompt, const char *askingProperty)
    : m_qmlFile(std::move(qmlFile)), m_prompt(prompt), m_askingProperty(askingProperty)
{
}

PromptDialogHost::~PromptDialogHost()
{
    delete m_dialog.data();
}

void PromptDialogHost::hostIn(QQmlEngine &engine, QQuickWindow &window)
{
    m_engine = &engine;
    m_window = &window;
    if (m_dialog) {
        placeDialog();
        return;
    }
    if (asking()) {
        makeDialog();
        return;
    }
    if (m_relay || !m_prompt)
        return;
    const QMetaObject *meta = m_prompt->metaObject();
    const QMetaProperty property = meta->property(meta->indexOfProperty(m_askingProperty));
    if (!property.hasNotifySignal()) {
        qWarning("%s: the prompt has no notify signal for \"%s\"", qPrintable(m_qmlFile), m_askingProperty);
        return;
    }
    m_relay = std::make_unique<Relay>([this] {
        if (!m_dialog && asking())
            makeDialog();
    });
    const QMetaObject *relayMeta = m_relay->metaObject();
    QMetaObject::connect(m_prompt, property.notifySignalIndex(), m_relay.get(),
                         relayMeta->indexOfSlot("promptChanged()"));
}

bool PromptDialogHost::asking() const
{
    return m_prompt && m_prompt->property(m_askingProperty).toBool();
}

void PromptDialogHost::makeDialog()
{
    if (!m_engine || !m_window)
        return;
    QQmlComponent component(m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Kovi/") + m_qmlFile));
    // Placed over the window before it completes: a prompt already asking opens
    // the dialog as it completes, which needs the window.
    QObject *dialog = component.beginCreate(m_engine->rootContext());
    if (!dialog) {
        qWarning("%s: %s", qPrintable(m_qmlFile), qPrintable(component.errorString()));
        return;
    }
    QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
    m_dialog = dialog;
    component.setInitialProperties(dialog, {{QStringLiteral("prompt"), QVariant::fromValue<QObject *>(m_prompt.data())}});
    placeDialog();
    component.completeCreate();
}

void PromptDialogHost::placeDialog()
{
    if (!m_window)
        return;
    m_dialog->setParent(m_window->contentItem());
    m_dialog->setProperty("parent", QVariant::fromValue<QObject *>(m_window->contentItem()));
}

#include "PromptDialogHost.moc"
