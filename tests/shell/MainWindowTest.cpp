#include "shell/QmlEngineSetup.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

TEST(MainWindow, OpensWithTitleAndMinimumSize)
{
    QQmlApplicationEngine engine;
    QmlEngineSetup::prepare(engine);
    QList<QQmlError> warnings;
    QObject::connect(&engine, &QQmlEngine::warnings,
                     [&](const QList<QQmlError> &list) { warnings += list; });
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Main.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Kovi Radurevava"));
    EXPECT_GE(window->minimumWidth(), 900);
    EXPECT_GE(window->minimumHeight(), 600);
    EXPECT_TRUE(warnings.isEmpty());
}
