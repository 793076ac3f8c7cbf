#pragma once

#include <QMetaObject>

#include <functional>
#include <memory>

struct ProblemReportDraft;
class DownloadManager;
class HistoryStore;
class HistoryViewModel;
class InterruptedTransfers;
class SocialDownloadManager;
class SocialPauseCounts;
class ToastState;
class TransfersPanelModel;
class UploadManager;

// Builds the transfers panel over the application's two queues and the history
// view over its history store, and installs both for the window's views; takes
// them away again when it goes. Lives shorter than the queues and the store.
class TransfersAssembly {
public:
    struct Services {
        DownloadManager &downloads;
        UploadManager &uploads;
        HistoryStore &history;
        // The window's toast: the history says there that it was cleared, or
        // that a row's file is gone.
        ToastState &toast;
        InterruptedTransfers *interrupted = nullptr;
        // Whether uploads are hidden (Drive access must be granted again).
        std::function<bool()> uploadsHidden;
        // Connects `changed` to whatever says the answer above may have changed;
        // the connection is dropped with the assembly.
        std::function<QMetaObject::Connection(std::function<void()> changed)> onUploadsHiddenChanged;
        // A row's "Reportar problema": opens the problem-report window with the
        // row's draft (its error message and source without secrets).
        std::function<void(const ProblemReportDraft &)> reportProblem;
        // The social queue and its counts; without them the panel counts no social item.
        SocialDownloadManager *social = nullptr;
        SocialPauseCounts *socialCounts = nullptr;
    };

    explicit TransfersAssembly(Services services);
    ~TransfersAssembly();
    TransfersAssembly(const TransfersAssembly &) = delete;
    TransfersAssembly &operator=(const TransfersAssembly &) = delete;

    TransfersPanelModel &panel();
    HistoryViewModel &history();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
