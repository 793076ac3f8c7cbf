#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <vector>

// What goes on without the main window: Drive transfers (share-link downloads
// run in the download queue with them), social downloads, and questions that
// wait for the user's answer. Closing the window only hides it while any of
// these runs, and a hidden window's process ends once none is left.
//
// Each source says whether it is busy now and names a signal that it may have
// changed; `changed` follows such a signal once the event loop has turned, so a
// queue that signals before its last state change is read after it. Main thread.
class RunningWork : public QObject {
    Q_OBJECT
public:
    enum class Kind { driveTransfers, socialDownloads, questions };

    using QObject::QObject;

    // `busy` tells whether work of `kind` runs now.
    void add(Kind kind, std::function<bool()> busy) { m_sources.push_back({kind, std::move(busy)}); }
    // `changedSignal` of `sender` says that some source may have changed.
    template <typename Sender, typename Signal>
    void watch(const Sender *sender, Signal changedSignal)
    {
        connect(sender, changedSignal, this, &RunningWork::changed, Qt::QueuedConnection);
    }

    bool any() const;
    // The kinds busy now, for the log ("Drive transfers", "social downloads", "questions").
    QStringList busyKinds() const;

Q_SIGNALS:
    void changed();

private:
    struct Source {
        Kind kind;
        std::function<bool()> busy;
    };
    std::vector<Source> m_sources;
};
