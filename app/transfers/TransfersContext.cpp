/*
 * Gives QML and the application one shared object for the whole process: models set through
 * install() reach the views by the changed signal, whichever side asks first.
 */
#include "transfers/TransfersContext.h"

#include "transfers/HistoryViewModel.h"
#include "transfers/TransfersPanelModel.h"

#include <QJSEngine>

TransfersContext *TransfersContext::instance()
{
    static TransfersContext *context = new TransfersContext();
    return context;
}

TransfersContext *TransfersContext::create(QQmlEngine *, QJSEngine *)
{
    TransfersContext *context = instance();
    // Without this the QML engine could claim the static object and delete it while instance()
    // still returns it.
    QJSEngine::setObjectOwnership(context, QJSEngine::CppOwnership);
    return context;
}

void TransfersContext::install(TransfersPanelModel *panel, HistoryViewModel *history)
{
    TransfersContext *context = instance();
    context->m_panel = panel;
    context->m_history = history;
    Q_EMIT context->changed();
}

#include "moc_TransfersContext.cpp"
