// The engine setup's shared tooltip, the one every view shows its tooltips
// through: a row that a list lets go while its tooltip waits out its delay
// takes the tooltip with it, without a word. The list stops the row's own
// bindings as it lets it go, and deletes it only later.
#include "support/QmlViewHarness.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

using kovi::test::QmlViewHarness;

TEST(QmlEngineSetup, ATooltipWhoseRowTheListLetsGoWhileItWaitsNeverOpens)
{
    QmlViewHarness harness;
    QQmlComponent component(&harness.engine());
    component.setData("import QtQuick\nimport QtQuick.Controls\n"
                      "ListView {\n"
                      "    width: 200; height: 100\n"
                      "    property var rows: [\"Relatório anual.pdf\"]\n"
                      "    model: rows\n"
                      "    delegate: Rectangle {\n"
                      "        required property string modelData\n"
                      "        width: 200; height: 40\n"
                      "        ToolTip.delay: 300\n"
                      "        ToolTip.visible: Window.window !== null\n"
                      "        ToolTip.text: modelData\n"
                      "    }\n"
                      "    function dropRow() { rows = [] }\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/kovi-test/RowList.qml")));
    std::unique_ptr<QQuickItem> list(qobject_cast<QQuickItem *>(component.create()));
    ASSERT_NE(list, nullptr) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(200, 100);
    list->setParentItem(window.contentItem());
    window.show();
    harness.settle(50);

    QMetaObject::invokeMethod(list.get(), "dropRow");
    harness.settle(600);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    harness.clearWarnings();
    list.reset();
}
