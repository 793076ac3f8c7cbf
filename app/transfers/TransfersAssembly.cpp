/*
 * Wires the transfers panel and the history view to the services it is given, and owns what it
 * creates. The constructor works from the bottom up: queue sources, social control, panel,
 * history, and last the installation into TransfersContext. Optional services are replaced by a
 * default or left unconnected, so later steps need no special case. The destructor first withdraws
 * the installed models and the outside connection, and only then are the parts freed.
 */
#include "transfers/TransfersAssembly.h"

#include "browser/ToastState.h"
#include "settings/ProblemReportDraft.h"
#include "transfers/HistoryViewModel.h"
#include "transfers/QueueTransferSources.h"
#include "transfers/SocialBatchControl.h"
#include "transfers/SocialQueueBatchControl.h"
#include "transfers/TransfersContext.h"
#include "transfers/TransfersPanelModel.h"

#include <QPointer>

// Members are destroyed in reverse order, so the panel goes before the sources and the social
// control it was given by reference. Keep it declared after them.
struct TransfersAssembly::Parts {
    std::unique_ptr<QueueTransferSources> sources;
    std::unique_ptr<SocialBatchControl> social;
    std::unique_ptr<TransfersPanelModel> panel;
    std::unique_ptr<HistoryViewModel> history;
    QMetaObject::Connection uploadsHiddenConnection;
};

TransfersAssembly::TransfersAssembly(Services services) : m_parts(std::make_unique<Parts>())
{
    // Without a service to ask, uploads count as visible. The sources and the history get the same
    // function, so they agree.
    std::function<bool()> hidden = services.uploadsHidden ? services.uploadsHidden : [] { return false; };
    m_parts->sources = std::make_unique<QueueTransferSources>(services.downloads, services.uploads, hidden);
    if (services.onUploadsHiddenChanged) {
        QueueTransferSources *sources = m_parts->sources.get();
        m_parts->uploadsHiddenConnection = services.onUploadsHiddenChanged([sources] { sources->permissionChanged(); });
    }
    // Captures the heap-allocated Parts, whose address stays fixed. The panel is created later
    // than this callback, so a change reported before then is ignored.
    std::function<void()> socialChanged = [parts = m_parts.get()] {
        if (parts->panel)
            parts->panel->scheduleRefresh();
    };
    // The social control needs both services; with either missing, a null object keeps the panel's
    // reference valid.
    if (services.social && services.socialCounts)
        m_parts->social = std::make_unique<SocialQueueBatchControl>(*services.social, *services.socialCounts,
                                                                    std::move(socialChanged));
    else
        m_parts->social = std::make_unique<NullSocialBatchControl>();
    TransfersPanelModel::Dependencies panel{*m_parts->sources, *m_parts->social};
    panel.interrupted = services.interrupted;
    m_parts->panel = std::make_unique<TransfersPanelModel>(std::move(panel));
    if (services.reportProblem) {
        // The panel is also the context object, so the connection ends with it.
        QObject::connect(m_parts->panel.get(), &TransfersPanelModel::problemReportRequested, m_parts->panel.get(),
                         [report = services.reportProblem](const QString &kind, const QString &error,
                                                           const QString &source) {
                             ProblemReportDraft draft;
                             draft.origin = ProblemReportOrigin::transfersRow;
                             // A kind that ProblemReportTexts does not recognise is reported as
                             // drive. An empty error or source leaves the draft's field at its
                             // default.
                             draft.transferKind =
                                 ProblemReportTexts::transferKind(kind).value_or(ProblemReportTransferKind::drive);
                             if (!error.isEmpty())
                                 draft.errorMessage = error;
                             if (!source.isEmpty())
                                 draft.source = source;
                             report(draft);
                         });
    }
    HistoryViewModel::Dependencies history;
    history.store = &services.history;
    history.uploadsHidden = hidden;
    // The toast may be destroyed before the history view; the QPointer then turns null and the
    // message is dropped.
    history.showToast = [toast = QPointer<ToastState>(&services.toast)](const QString &text) {
        if (toast)
            toast->showToast(text);
    };
    m_parts->history = std::make_unique<HistoryViewModel>(std::move(history));
    TransfersContext::install(m_parts->panel.get(), m_parts->history.get());
}

TransfersAssembly::~TransfersAssembly()
{
    // Runs while the models still exist, so the context gives up its pointers before they dangle.
    // The connection must be cut here too, since its callback holds a raw pointer to the sources.
    TransfersContext::install(nullptr, nullptr);
    QObject::disconnect(m_parts->uploadsHiddenConnection);
}

// Set once in the constructor and not replaced, so the reference is valid for as long as the
// assembly lives.
TransfersPanelModel &TransfersAssembly::panel()
{
    return *m_parts->panel;
}

HistoryViewModel &TransfersAssembly::history()
{
    return *m_parts->history;
}
