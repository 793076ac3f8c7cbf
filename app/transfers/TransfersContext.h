#pragma once

#include "transfers/HistoryViewModel.h"
#include "transfers/TransfersPanelModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The transfers panel and the history view's models as the QML singleton
// TransfersContext, for the window's detail area: null until the application
// installs them (the window then shows its placeholders). One object for the
// process. Main thread only.
class TransfersContext : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(TransfersPanelModel *panel READ panel NOTIFY changed)
    Q_PROPERTY(HistoryViewModel *history READ history NOTIFY changed)

public:
    // The caller keeps both alive while views use them; nulls take them away.
    static void install(TransfersPanelModel *panel, HistoryViewModel *history);

    TransfersPanelModel *panel() const { return m_panel; }
    HistoryViewModel *history() const { return m_history; }

    static TransfersContext *instance();
    static TransfersContext *create(QQmlEngine *engine, QJSEngine *scriptEngine);

Q_SIGNALS:
    void changed();

private:
    // Private, so that QML takes the one instance from create() instead of
    // making its own (QML prefers a default constructor it can reach).
    TransfersContext() = default;

    QPointer<TransfersPanelModel> m_panel;
    QPointer<HistoryViewModel> m_history;
};
