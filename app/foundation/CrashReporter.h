#pragma once

#include "foundation/concurrency/DetachedWorkGate.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class QObject;

// Severity of events and breadcrumbs, from the least to the most severe.
enum class ReportLevel { debug, info, warning, error, fatal };

QString reportLevelName(ReportLevel level);

struct CrashBreadcrumb {
    ReportLevel level = ReportLevel::info;
    QString category;
    std::optional<QString> message;
    QVariantMap data;
    QDateTime timestamp;
};

struct CrashException {
    QString type;
    std::optional<QString> value;
};

struct CrashUser {
    QString id;
    QString email;
    QString username;
};

struct CrashRequest {
    QString url;
    QString queryString;
    QString fragment;
    QString cookies;
    QVariantMap headers;
};

// One outgoing event as the event filter sees it and as the outbox stores it.
struct CrashEvent {
    QString eventId;     // 32 lower-case hexadecimal digits
    QString type;        // "event", "transaction" or "feedback"
    QDateTime timestamp;
    ReportLevel level = ReportLevel::error;
    QString message;
    QVariantMap extras;
    QStringList fingerprint;
    QVariantMap tags;
    std::optional<CrashUser> user;
    std::optional<CrashRequest> request;
    std::vector<CrashException> exceptions;
    std::vector<CrashBreadcrumb> breadcrumbs;
    QString environment;
    // Transactions only.
    QString transactionName;
    QString transactionOperation;
    double durationSeconds = 0;
    QVariantMap measurements; // name -> value in seconds
    // Feedback only.
    QString associatedEventId;
    std::optional<QString> contactEmail;
    QString attachmentName;
    QString attachmentContentType;
    QByteArray attachment;
};

// A file that goes with a user's feedback.
struct CrashAttachment {
    QString fileName;
    QString contentType;
    QByteArray bytes;
};

// The user's own words about a problem, as the problem-report form hands them on.
struct CrashFeedback {
    QString message;
    std::optional<QString> contactEmail;
    // The last error event the reporter sent, when there is one; empty: unlinked.
    QString associatedEventId;
    std::optional<CrashAttachment> attachment;
};

// What a caller may set on the scope of one captured message.
class CrashScope {
public:
    void setExtras(const QVariantMap &extras) { m_extras = extras; }
    void setExtra(const QString &key, const QVariant &value) { m_extras.insert(key, value); }
    void setLevel(ReportLevel level) { m_level = level; }
    void setFingerprint(const QStringList &fingerprint) { m_fingerprint = fingerprint; }
    void setTag(const QString &key, const QString &value) { m_tags.insert(key, value); }

    const QVariantMap &extras() const { return m_extras; }
    std::optional<ReportLevel> level() const { return m_level; }
    const QStringList &fingerprint() const { return m_fingerprint; }
    const QVariantMap &tags() const { return m_tags; }

private:
    QVariantMap m_extras;
    std::optional<ReportLevel> m_level;
    QStringList m_fingerprint;
    QVariantMap m_tags;
};

class CrashReporter;

// A performance transaction: measurements are set while it runs, and finishing
// it (once) sends it as an event of type "transaction".
class CrashTransaction {
public:
    const QString &name() const { return m_name; }
    const QString &operation() const { return m_operation; }
    void setMeasurement(const QString &name, double seconds);
    void finish();
    bool isFinished() const;

private:
    friend class CrashReporter;
    CrashTransaction(CrashReporter *reporter, QString name, QString operation, double startUptime);

    CrashReporter *m_reporter;
    QString m_name;
    QString m_operation;
    double m_startUptime;
    mutable std::mutex m_mutex;
    QVariantMap m_measurements;
    bool m_finished = false;
};

struct CrashReporterOptions {
    // Where events would be sent. Empty (the default) keeps them in the outbox
    // only; sending is not built in this version.
    QString endpoint;
    QString environment = QStringLiteral("production");
    bool sendDefaultPii = false;
    // The main thread not answering for this long is reported once per hang;
    // 0 turns the watchdog off.
    double appHangTimeoutSeconds = 5;
    double tracesSampleRate = 0.2;
    // Folder of the outbox; empty means the caches folder's "Reports".
    QString outboxDirectory;
    // Kept events beyond this many go, oldest first; reports the user wrote stay.
    int maxOutboxEvents = 200;
    int maxBreadcrumbs = 100;
    // The event filter: may rewrite an event or drop it (by returning nothing).
    std::function<std::optional<CrashEvent>(CrashEvent)> beforeSend;
};

// The crash and error reporter. Events pass the event filter, then go to the
// outbox (one JSON file per event, written atomically with mode 0600) and, in
// recording mode, to an in-memory list that tests read. Before start() and
// outside recording mode events are dropped. Any thread may call it; the event
// filter runs on the caller's thread outside the reporter's lock.
//
// A program's end is close(): after it nothing reports, from any thread, so a
// worker still running while the program tears down never reaches an event
// filter whose rules are already gone. The hang watchdog ends earlier, when the
// event loop ends: a teardown that takes a while is not a hang.
class CrashReporter {
public:
    // Kept for the whole process and never destroyed, so that a thread still
    // running after main returns finds it closed rather than gone.
    static CrashReporter &shared();

    // While one is held, close() waits: what reports outside the reporter (the
    // redaction of handled errors) holds one across its work. Empty once closed.
    using Admission = DetachedWorkGate::Pass;
    std::optional<Admission> admit();

    CrashReporter();
    ~CrashReporter();
    CrashReporter(const CrashReporter &) = delete;
    CrashReporter &operator=(const CrashReporter &) = delete;

    void start(CrashReporterOptions options);
    bool isStarted() const;
    // Stops the hang watchdog, waits for reports under way on other threads and
    // drops every later one, for good. Called on the main thread once its event
    // loop has ended, never from inside a report.
    void close();
    bool isClosed() const;
    QString outboxDirectory() const;

    // Returns the event identifier, or an empty text when the event was dropped
    // or could not be kept in the outbox.
    QString captureMessage(const QString &message, const std::function<void(CrashScope &)> &configureScope = {});
    QString captureFeedback(const QString &message, const QString &associatedEventId,
                            const QString &attachmentName = {}, const QByteArray &attachment = {});
    QString captureFeedback(const CrashFeedback &feedback);
    // The identifier of the last event that passed the filter, if any.
    std::optional<QString> lastEventId() const;
    void addBreadcrumb(CrashBreadcrumb breadcrumb);
    void setUser(const std::optional<QString> &userId);
    std::optional<QString> userId() const;
    // Tags of the scope go on every event that follows, until removed.
    void setTag(const QString &key, const QString &value);
    void removeTag(const QString &key);
    QVariantMap tags() const;
    std::shared_ptr<CrashTransaction> startTransaction(const QString &name, const QString &operation);

    void pauseAppHangTracking();
    void resumeAppHangTracking();
    bool isAppHangTrackingPaused() const;

    // Recording mode keeps every event that passed the filter in memory, started
    // or not. Tests turn it on and read what was recorded.
    void setRecording(bool on);
    std::vector<CrashEvent> recordedEvents() const;
    std::vector<CrashBreadcrumb> breadcrumbs() const;
    void clearRecorded(); // events, breadcrumbs, user and tags

    // Reads every event of the outbox (oldest first).
    std::vector<CrashEvent> readOutbox() const;

    static QByteArray encodeEvent(const CrashEvent &event);
    static std::optional<CrashEvent> decodeEvent(const QByteArray &json);

    // Monotonic seconds used for transaction durations; tests inject their own.
    void setUptimeSourceForTesting(std::function<double()> uptime);

private:
    friend class CrashTransaction;
    QString dispatch(CrashEvent event);
    bool writeToOutbox(const CrashEvent &event, const QString &directory, int maxEvents);
    double uptime() const;
    void startAppHangWatchdog(double timeoutSeconds);
    void stopAppHangWatchdog();
    void watchMainThread(std::stop_token stop, double timeoutSeconds);

    mutable std::mutex m_mutex;
    CrashReporterOptions m_options;
    bool m_started = false;
    bool m_recording = false;
    bool m_appHangPaused = false;
    DetachedWorkGate m_gate; // every report passes it; close() shuts it
    std::optional<QString> m_userId;
    std::optional<QString> m_lastEventId;
    QVariantMap m_tags;
    std::vector<CrashBreadcrumb> m_breadcrumbs;
    std::vector<CrashEvent> m_recorded;
    std::function<double()> m_uptime;
    quint64 m_outboxSequence = 0;

    // App-hang watchdog: a thread that pings the main thread through a context
    // object living there (pending pings die with it).
    std::unique_ptr<QObject> m_mainThreadContext;
    std::atomic<double> m_lastMainThreadAnswer{0};
    std::jthread m_watchdog;
};
