#include "support/QmlViewHarness.h"

#include "shell/QmlEngineSetup.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextDocument>
#include <QtMath>

#include <gtest/gtest.h>

#include <cstdio>

namespace kovi::test {

namespace {
QmlViewHarness *activeHarness = nullptr;

// Messages that come from QML code or the QML engine rather than from the platform
// plugin (the offscreen platform has a few notes of its own that are not faults of
// a view). The QML and Quick libraries also write some faults in the default
// category, named only by the class that found them ("QQmlComponent: Component is
// not ready", "QQuickItem::stackBefore: ..."); those count too.
bool isQmlMessage(const QMessageLogContext &context, const QString &message)
{
    const QByteArray category = context.category ? QByteArray(context.category) : QByteArray();
    if (category == "qml" || category == "js" || category.startsWith("qt.qml")
        || category.startsWith("qt.quick"))
        return true;
    static const char *const libraryPrefixes[] = {"QQml", "QQuick", "QML ", "<Unknown File>", "file:", "qrc:"};
    for (const char *prefix : libraryPrefixes) {
        if (message.startsWith(QLatin1String(prefix)))
            return true;
    }
    return message.contains(QLatin1String("qrc:/")) || message.contains(QLatin1String(".qml"));
}
}

QmlViewHarness::QmlViewHarness()
{
    QmlEngineSetup::prepare(m_engine);
    m_engine.setOutputWarningsToStandardError(true);
    QObject::connect(&m_engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &errors) {
        for (const QQmlError &error : errors)
            record(error.toString());
    });
    activeHarness = this;
    m_previousHandler = qInstallMessageHandler(&QmlViewHarness::handleMessage);
}

QmlViewHarness::~QmlViewHarness()
{
    // A dialog goes before the window it is laid over; otherwise the window goes
    // first so that it releases the textures of the view's items.
    if (m_rootOverWindow)
        m_root.reset();
    m_ownWindow.reset();
    m_root.reset();
    // Every look test insists on a view without a single QML warning, its
    // teardown included: a warning that the test did not provoke on purpose and
    // clear is a failure of that test, whether or not it looked at the list.
    if (!m_warnings.isEmpty())
        ADD_FAILURE() << "QML warnings while the view was shown:\n" << warningText().toStdString();
    qInstallMessageHandler(m_previousHandler);
    activeHarness = nullptr;
}

void QmlViewHarness::handleMessage(QtMsgType type, const QMessageLogContext &context,
                                   const QString &message)
{
    if (activeHarness && type != QtDebugMsg && type != QtInfoMsg && isQmlMessage(context, message))
        activeHarness->record(message);
    if (activeHarness && activeHarness->m_previousHandler)
        activeHarness->m_previousHandler(type, context, message);
    else
        fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

void QmlViewHarness::record(const QString &message)
{
    // The engine reports some warnings both through its signal and the log.
    if (!m_warnings.contains(message))
        m_warnings.append(message);
}

QUrl QmlViewHarness::urlOf(const QString &typeName)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Kovi/%1.qml").arg(typeName));
}

QStringList QmlViewHarness::moduleTypeNames()
{
    QStringList names;
    QDirIterator it(QStringLiteral(":/qt/qml/Kovi"), {QStringLiteral("*.qml")}, QDir::Files);
    while (it.hasNext())
        names.append(QFileInfo(it.next()).completeBaseName());
    names.sort();
    return names;
}

bool QmlViewHarness::isSingleton(const QString &typeName)
{
    QFile file(QStringLiteral(":/qt/qml/Kovi/%1.qml").arg(typeName));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.readLine().trimmed() == "pragma Singleton";
}

bool QmlViewHarness::compiles(const QString &typeName)
{
    QQmlComponent component(&m_engine, urlOf(typeName));
    for (const QQmlError &error : component.errors())
        record(error.toString());
    return component.isReady();
}

QVariant QmlViewHarness::evaluate(const QString &expression)
{
    QQmlComponent component(&m_engine);
    component.setData(QStringLiteral("import QtQuick\nimport Kovi\nQtObject { property var value: %1 }\n")
                          .arg(expression)
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/kovi-test/Expression.qml")));
    std::unique_ptr<QObject> holder(component.create());
    for (const QQmlError &error : component.errors())
        record(error.toString());
    return holder ? holder->property("value") : QVariant();
}

QObject *QmlViewHarness::load(const QString &typeName, const QVariantMap &initialProperties,
                              QSize windowSize)
{
    if (m_rootOverWindow)
        m_root.reset();
    m_rootOverWindow = false;
    m_ownWindow.reset();
    m_root.reset();
    m_window = nullptr;

    QQmlComponent component(&m_engine, urlOf(typeName));
    if (!component.isReady()) {
        for (const QQmlError &error : component.errors())
            record(error.toString());
        return nullptr;
    }
    QObject *created = component.createWithInitialProperties(initialProperties);
    for (const QQmlError &error : component.errors())
        record(error.toString());
    if (!created)
        return nullptr;
    QQmlEngine::setObjectOwnership(created, QQmlEngine::CppOwnership);
    m_root.reset(created);

    if (auto *window = qobject_cast<QQuickWindow *>(created)) {
        m_window = window;
        if (windowSize.isValid())
            window->resize(windowSize);
        window->show();
    } else if (auto *item = qobject_cast<QQuickItem *>(created)) {
        m_ownWindow = std::make_unique<QQuickWindow>();
        m_window = m_ownWindow.get();
        m_ownWindow->setColor(Qt::transparent);
        item->setParentItem(m_ownWindow->contentItem());
        QSize size = windowSize;
        if (!size.isValid())
            size = QSize(qCeil(item->implicitWidth()), qCeil(item->implicitHeight()));
        if (size.isEmpty())
            size = QSize(qCeil(item->width()), qCeil(item->height()));
        size = size.expandedTo(QSize(1, 1));
        m_ownWindow->resize(size);
        if (qFuzzyIsNull(item->width()) || windowSize.isValid())
            item->setWidth(size.width());
        if (qFuzzyIsNull(item->height()) || windowSize.isValid())
            item->setHeight(size.height());
        m_ownWindow->show();
    }
    settle();
    return created;
}

QQuickItem *QmlViewHarness::loadItem(const QString &typeName, const QVariantMap &initialProperties,
                                     QSize windowSize)
{
    return qobject_cast<QQuickItem *>(load(typeName, initialProperties, windowSize));
}

QObject *QmlViewHarness::loadOver(const QString &typeName, const QVariantMap &initialProperties, QSize windowSize)
{
    QObject *dialog = load(typeName, initialProperties);
    if (!dialog)
        return nullptr;
    m_rootOverWindow = true;
    m_ownWindow = std::make_unique<QQuickWindow>();
    m_window = m_ownWindow.get();
    m_ownWindow->resize(windowSize);
    m_ownWindow->setColor(QColor(QStringLiteral("#13131A")));
    dialog->setProperty("parent", QVariant::fromValue<QObject *>(m_ownWindow->contentItem()));
    m_ownWindow->show();
    settle();
    return dialog;
}

void QmlViewHarness::settle(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QImage QmlViewHarness::grab()
{
    if (!m_window)
        return {};
    recordTextsShownAsMarkup(m_window->contentItem());
    return grabStableWindow(*m_window);
}

QString QmlViewHarness::saveScreenshot(const QString &name)
{
    if (!m_window)
        return {};
    recordTextsShownAsMarkup(m_window->contentItem());
    return saveWindowScreenshot(*m_window, name);
}

void QmlViewHarness::recordTextsShownAsMarkup(QQuickItem *item)
{
    if (!item)
        return;
    // A Text left at its automatic format reads a value that looks like markup as
    // markup: a folder named "/x/<b>Pasta</b>" would show "Pasta" in bold. Only a
    // Text that chose a format on purpose may show markup.
    if (item->inherits("QQuickText") && item->property("textFormat").toInt() == Qt::AutoText) {
        const QString text = item->property("text").toString();
        if (Qt::mightBeRichText(text))
            record(QStringLiteral("a Text shows \"%1\" as markup (%2): set textFormat: Text.PlainText")
                       .arg(text, item->objectName()));
    }
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        recordTextsShownAsMarkup(child);
}

QImage grabStableWindow(QQuickWindow &window)
{
    // Some items draw only after the window has rendered them once (a Canvas paints
    // when its first frame has made it available), so render until two pictures in
    // a row agree, for at most a second.
    auto settle = [](int milliseconds) {
        QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    QImage previous = window.grabWindow();
    for (int attempt = 0; attempt < 50; ++attempt) {
        settle(20);
        QImage current = window.grabWindow();
        if (current == previous)
            return current;
        previous = std::move(current);
    }
    return previous;
}

QString saveWindowScreenshot(QQuickWindow &window, const QString &name)
{
    QString root = qEnvironmentVariable("KOVI_BINARY_DIR");
    // A test program run by hand lives in <build>/tests: its pictures go beside
    // the build's others, never into whatever folder it was started from.
    if (root.isEmpty())
        root = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    const QString folder = root + QStringLiteral("/screenshots");
    if (!QDir().mkpath(folder))
        return {};
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    const QImage image = grabStableWindow(window);
    if (image.isNull() || !image.save(path, "PNG"))
        return {};
    return path;
}

}
