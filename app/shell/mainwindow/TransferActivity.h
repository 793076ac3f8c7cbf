#pragma once

#include <QObject>
#include <QString>

#include <span>

// What the main window shows of the transfer queues: how many transfers are
// alive (waiting, running or paused), whether one failed, and the summed speed
// of those moving bytes. The download and upload managers each publish one; the
// window adds them up. Main thread only; `changed` follows any change of the
// summary.
struct TransferActivitySummary {
    int activeCount = 0;
    bool hasFailed = false;
    double bytesPerSecond = 0;

    bool operator==(const TransferActivitySummary &) const = default;
    TransferActivitySummary operator+(const TransferActivitySummary &other) const;
};

// The status of one task as the summary counts it.
enum class TransferActivityStatus { waiting, running, paused, finished, skipped, cancelled, failed };

struct TransferActivityEntry {
    TransferActivityStatus status = TransferActivityStatus::waiting;
    double bytesPerSecond = 0;
};

class TransferActivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual TransferActivitySummary summary() const = 0;

    // The one counting rule, for every queue: waiting, running and paused tasks
    // are alive; only running ones add their speed.
    static TransferActivitySummary summarise(std::span<const TransferActivityEntry> entries);

Q_SIGNALS:
    void changed();
};

// A summary set from outside: the stand-in of a queue that is not connected yet,
// and what view tests drive.
class StaticTransferActivity : public TransferActivity {
    Q_OBJECT
public:
    using TransferActivity::TransferActivity;

    TransferActivitySummary summary() const override { return m_summary; }
    void setSummary(const TransferActivitySummary &summary)
    {
        if (summary == m_summary)
            return;
        m_summary = summary;
        Q_EMIT changed();
    }

private:
    TransferActivitySummary m_summary;
};

// The text of the window's transfers status: "1 ativa" / "N ativas", with the
// speed after a middle dot when bytes move, or "Falha em transferência" when
// nothing is alive (the status then shows only because of a failure).
QString transfersStatusText(const TransferActivitySummary &summary);
