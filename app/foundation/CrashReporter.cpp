/*
 * Collects messages, feedback, transactions and hang reports, and keeps each as a JSON file in an
 * outbox folder. They all end in dispatch(), which takes a pass from the gate, adds the shared
 * user, tags and breadcrumbs, runs the beforeSend filter and writes the file. A watchdog thread
 * pings the main thread and reports when the answers stop. m_mutex guards the settings and
 * collected state, and is released before the filter, the clock source or the disk is used.
 * close() shuts the gate first and joins the watchdog after.
 */
#include "foundation/CrashReporter.h"

#include "foundation/AppFolders.h"
#include "foundation/AtomicFile.h"
#include "platform/RegularFile.h"
#include "platform/SystemUptime.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <condition_variable>

// These names are stored in the outbox and matched again by levelFromName(): events already on
// disk would read back as errors if a name changed.
QString reportLevelName(ReportLevel level)
{
    switch (level) {
    case ReportLevel::debug:
        return QStringLiteral("debug");
    case ReportLevel::info:
        return QStringLiteral("info");
    case ReportLevel::warning:
        return QStringLiteral("warning");
    case ReportLevel::error:
        return QStringLiteral("error");
    case ReportLevel::fatal:
        return QStringLiteral("fatal");
    }
    // Reached only by a value outside the enumerators; levelFromName() falls back to the same
    // level.
    return QStringLiteral("error");
}

namespace {

// An event with its breadcrumbs is a few kilobytes; anything far larger is none.
constexpr qint64 largestEventBytes = 4 * 1024 * 1024;
// Ends the names of the reports the user wrote (before ".json").
constexpr const char *feedbackSuffix = "-feedback";

// Inverts reportLevelName() by trying each level, so the names are kept in one place. A new level
// has to be added to this list as well, or it reads back as error.
ReportLevel levelFromName(const QString &name)
{
    for (ReportLevel level :
         {ReportLevel::debug, ReportLevel::info, ReportLevel::warning, ReportLevel::error, ReportLevel::fatal})
        if (reportLevelName(level) == name)
            return level;
    return ReportLevel::error;
}

// Id128 gives 32 hexadecimal digits without braces or dashes, which also suits the file name made
// from it.
QString newEventId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// No text becomes JSON null, which keeps it apart from an empty text; readOptionalText() turns
// null, a missing key or another type back into none.
QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue();
}

std::optional<QString> readOptionalText(const QJsonValue &value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// decodeEvent() and decodeBreadcrumb() parse this same format, so the three must change together.
// An invalid time gives an empty text and reads back as invalid.
QString timestampText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QJsonObject encodeBreadcrumb(const CrashBreadcrumb &breadcrumb)
{
    QJsonObject object{{QStringLiteral("level"), reportLevelName(breadcrumb.level)},
                       {QStringLiteral("category"), breadcrumb.category},
                       {QStringLiteral("timestamp"), timestampText(breadcrumb.timestamp)}};
    // Left out when there is none; decodeBreadcrumb() then finds no string and restores an empty
    // optional.
    if (breadcrumb.message)
        object.insert(QStringLiteral("message"), *breadcrumb.message);
    if (!breadcrumb.data.isEmpty())
        object.insert(QStringLiteral("data"), QJsonObject::fromVariantMap(breadcrumb.data));
    return object;
}

// Never fails: a missing or mistyped key leaves an empty value, and an unknown level becomes
// error.
CrashBreadcrumb decodeBreadcrumb(const QJsonObject &object)
{
    CrashBreadcrumb breadcrumb;
    breadcrumb.level = levelFromName(object.value(QStringLiteral("level")).toString());
    breadcrumb.category = object.value(QStringLiteral("category")).toString();
    breadcrumb.message = readOptionalText(object.value(QStringLiteral("message")));
    breadcrumb.data = object.value(QStringLiteral("data")).toObject().toVariantMap();
    breadcrumb.timestamp = QDateTime::fromString(object.value(QStringLiteral("timestamp")).toString(), Qt::ISODateWithMs);
    return breadcrumb;
}

}

// MARK: - Transaction

CrashTransaction::CrashTransaction(CrashReporter *reporter, QString name, QString operation, double startUptime)
    : m_reporter(reporter), m_name(std::move(name)), m_operation(std::move(operation)), m_startUptime(startUptime)
{
}

void CrashTransaction::setMeasurement(const QString &name, double seconds)
{
    std::lock_guard lock(m_mutex);
    // finish() has already copied the measurements by then, so a late one could not reach the
    // event.
    if (!m_finished)
        m_measurements.insert(name, seconds);
}

bool CrashTransaction::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

void CrashTransaction::finish()
{
    CrashEvent event;
    {
        // The flag and the copy are taken under one lock. Of two threads finishing at once just
        // one dispatches, and a measurement is either in the event or refused.
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
        event.measurements = m_measurements;
    }
    event.type = QStringLiteral("transaction");
    event.level = ReportLevel::info;
    event.transactionName = m_name;
    event.transactionOperation = m_operation;
    event.message = m_name;
    // Kept at zero when the clock reads less than at the start, as a swapped test source can make
    // it: started at 100 and finished at 40 gives 0, not -60.
    event.durationSeconds = std::max(0.0, m_reporter->uptime() - m_startUptime);
    m_reporter->dispatch(std::move(event));
}

// MARK: - Reporter

CrashReporter &CrashReporter::shared()
{
    // Allocated once and never deleted, so the reporter is still usable by threads and static
    // objects that outlast main().
    static CrashReporter *const reporter = new CrashReporter;
    return *reporter;
}

CrashReporter::CrashReporter() = default;

CrashReporter::~CrashReporter()
{
    // Joins the thread while the members it uses still exist.
    stopAppHangWatchdog();
}

void CrashReporter::start(CrashReporterOptions options)
{
    // Read now, because `options` is moved from below.
    const double hangTimeout = options.appHangTimeoutSeconds;
    {
        std::lock_guard lock(m_mutex);
        if (m_gate.isClosed())
            return;
        m_options = std::move(options);
        m_started = true;
    }
    // Done without m_mutex: the watchdog takes that mutex in uptime(), so joining it with the
    // mutex held could wait forever. Stopping first also lets a second start() bring a new
    // timeout.
    stopAppHangWatchdog();
    if (hangTimeout > 0)
        startAppHangWatchdog(hangTimeout);
}

void CrashReporter::startAppHangWatchdog(double timeoutSeconds)
{
    // Without an application object there is no thread to ping, so start() has to come after its
    // creation for hangs to be watched.
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    // The context must live on the main thread, where the pings are answered.
    m_mainThreadContext = std::make_unique<QObject>();
    m_mainThreadContext->moveToThread(application->thread());
    // Counts as a first answer, so the time before the watchdog started is not taken for silence.
    m_lastMainThreadAnswer = uptime();
    // Once the event loop ends the main thread answers no ping, and what follows
    // (the flush before quitting, then the teardown) is no hang of the window.
    QObject::connect(application, &QCoreApplication::aboutToQuit, m_mainThreadContext.get(),
                     [this] { m_watchdog.request_stop(); });
    m_watchdog = std::jthread([this, timeoutSeconds](std::stop_token stop) { watchMainThread(stop, timeoutSeconds); });
}

void CrashReporter::stopAppHangWatchdog()
{
    // Not joinable when no watchdog was started or it was already joined, so repeated calls do no
    // harm.
    if (m_watchdog.joinable()) {
        m_watchdog.request_stop();
        m_watchdog.join();
    }
    // Only after the join, since the thread posts its pings to this object.
    m_mainThreadContext.reset();
}

// Each round posts a ping to the main thread, sleeps one step and compares the time of the last
// answer with the clock. A hang is reported once, and a new answer arms the next report.
void CrashReporter::watchMainThread(std::stop_token stop, double timeoutSeconds)
{
    using namespace std::chrono;
    // Five checks per timeout, within bounds: 2 s gives steps of 400 ms, 10 s would give 2 s and
    // is held to 1 s, and 0.02 s is raised to 10 ms.
    const auto step = duration_cast<milliseconds>(duration<double>(std::clamp(timeoutSeconds / 5, 0.01, 1.0)));
    bool reportedThisHang = false;
    double lastAnswerSeen = m_lastMainThreadAnswer;
    while (!stop.stop_requested()) {
        // Queued, so it runs only when the main event loop gets to it; during a hang the pings
        // pile up and are answered together afterwards.
        QMetaObject::invokeMethod(
            m_mainThreadContext.get(), [this] { m_lastMainThreadAnswer = uptime(); }, Qt::QueuedConnection);
        // Nothing else locks this mutex; the wait merely needs one. The predicate stays false, so
        // the wait ends by time or by the stop request.
        std::mutex sleepMutex;
        std::unique_lock sleepLock(sleepMutex);
        std::condition_variable_any sleeper; // wakes early only when stopped
        sleeper.wait_for(sleepLock, stop, step, [] { return false; });
        if (stop.stop_requested())
            break;
        const double answer = m_lastMainThreadAnswer;
        // A changed time means the main thread ran a ping since the last look, so the earlier hang
        // is over.
        if (answer != lastAnswerSeen) {
            lastAnswerSeen = answer;
            reportedThisHang = false;
        }
        const double silent = uptime() - answer;
        // Pausing suppresses the report without marking the hang as reported. If the main thread
        // is still silent when tracking resumes, the hang is reported then, with the paused time
        // counted in.
        if (reportedThisHang || silent < timeoutSeconds || isAppHangTrackingPaused())
            continue;
        reportedThisHang = true;
        // The message gives the configured timeout, not the silence measured, so with the same
        // timeout each hang has the same text.
        const auto milliseconds = static_cast<qint64>(timeoutSeconds * 1000);
        CrashEvent event;
        event.type = QStringLiteral("event");
        event.level = ReportLevel::error;
        event.message = QStringLiteral("App hanging for at least %1 ms.").arg(milliseconds);
        event.exceptions.push_back({QStringLiteral("App Hanging"), event.message});
        dispatch(std::move(event));
    }
}

std::optional<CrashReporter::Admission> CrashReporter::admit()
{
    return m_gate.tryEnter();
}

void CrashReporter::close()
{
    // A hang report the watchdog is dispatching holds a pass: it ends before
    // the watchdog is joined, and the watchdog reports nothing after.
    m_gate.closeAndWait();
    stopAppHangWatchdog();
}

bool CrashReporter::isClosed() const
{
    return m_gate.isClosed();
}

bool CrashReporter::isStarted() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

QString CrashReporter::outboxDirectory() const
{
    QString configured;
    {
        std::lock_guard lock(m_mutex);
        configured = m_options.outboxDirectory;
    }
    // An empty setting means the default folder, worked out at each call and after the lock is
    // released.
    return configured.isEmpty() ? AppFolders::cachesDirectory() + QStringLiteral("/Reports") : configured;
}

QString CrashReporter::captureMessage(const QString &message, const std::function<void(CrashScope &)> &configureScope)
{
    CrashScope scope;
    // The callback runs before dispatch() is asked for a pass, so it is called even when the event
    // is then refused.
    if (configureScope)
        configureScope(scope);
    CrashEvent event;
    event.type = QStringLiteral("event");
    event.message = message;
    // Info unless the callback chose a level.
    event.level = scope.level().value_or(ReportLevel::info);
    event.extras = scope.extras();
    event.fingerprint = scope.fingerprint();
    event.tags = scope.tags();
    return dispatch(std::move(event));
}

// Leaves the contact address and the content type unset, and encodeEvent() then omits both keys;
// the other overload can carry them.
QString CrashReporter::captureFeedback(const QString &message, const QString &associatedEventId,
                                       const QString &attachmentName, const QByteArray &attachment)
{
    CrashEvent event;
    event.type = QStringLiteral("feedback");
    event.level = ReportLevel::info;
    event.message = message;
    event.associatedEventId = associatedEventId;
    event.attachmentName = attachmentName;
    event.attachment = attachment;
    return dispatch(std::move(event));
}

QString CrashReporter::captureFeedback(const CrashFeedback &feedback)
{
    CrashEvent event;
    event.type = QStringLiteral("feedback");
    event.level = ReportLevel::info;
    event.message = feedback.message;
    event.associatedEventId = feedback.associatedEventId;
    event.contactEmail = feedback.contactEmail;
    // Without an attachment the name and bytes stay empty, which is also how the event is stored.
    if (feedback.attachment) {
        event.attachmentName = feedback.attachment->fileName;
        event.attachmentContentType = feedback.attachment->contentType;
        event.attachment = feedback.attachment->bytes;
    }
    return dispatch(std::move(event));
}

void CrashReporter::addBreadcrumb(CrashBreadcrumb breadcrumb)
{
    // Only a missing time is filled in, so a caller may pass on something that happened earlier.
    if (!breadcrumb.timestamp.isValid())
        breadcrumb.timestamp = QDateTime::currentDateTimeUtc();
    std::lock_guard lock(m_mutex);
    if (m_gate.isClosed())
        return;
    m_breadcrumbs.push_back(std::move(breadcrumb));
    // A limit of zero or less still keeps the newest breadcrumb.
    const auto limit = static_cast<size_t>(std::max(1, m_options.maxBreadcrumbs));
    // The oldest are at the front. Usually one goes, but several can when start() lowered the
    // limit: 51 held with a limit of 20 drops 31.
    if (m_breadcrumbs.size() > limit)
        m_breadcrumbs.erase(m_breadcrumbs.begin(), m_breadcrumbs.begin() + (m_breadcrumbs.size() - limit));
}

std::optional<QString> CrashReporter::lastEventId() const
{
    std::lock_guard lock(m_mutex);
    return m_lastEventId;
}

// Applies to events dispatched from now on; an empty optional stops a user from being added.
void CrashReporter::setUser(const std::optional<QString> &userId)
{
    std::lock_guard lock(m_mutex);
    m_userId = userId;
}

std::optional<QString> CrashReporter::userId() const
{
    std::lock_guard lock(m_mutex);
    return m_userId;
}

// Goes into later events, except where an event has a tag of the same key: dispatch() lets the
// event's own value win.
void CrashReporter::setTag(const QString &key, const QString &value)
{
    std::lock_guard lock(m_mutex);
    m_tags.insert(key, value);
}

void CrashReporter::removeTag(const QString &key)
{
    std::lock_guard lock(m_mutex);
    m_tags.remove(key);
}

QVariantMap CrashReporter::tags() const
{
    std::lock_guard lock(m_mutex);
    return m_tags;
}

// The transaction holds a plain pointer to this reporter, which therefore must outlive it. Nothing
// is recorded until its finish() is called.
std::shared_ptr<CrashTransaction> CrashReporter::startTransaction(const QString &name, const QString &operation)
{
    return std::shared_ptr<CrashTransaction>(new CrashTransaction(this, name, operation, uptime()));
}

// A flag, not a counter: one resume undoes any number of pauses.
void CrashReporter::pauseAppHangTracking()
{
    std::lock_guard lock(m_mutex);
    m_appHangPaused = true;
}

void CrashReporter::resumeAppHangTracking()
{
    std::lock_guard lock(m_mutex);
    m_appHangPaused = false;
}

bool CrashReporter::isAppHangTrackingPaused() const
{
    std::lock_guard lock(m_mutex);
    return m_appHangPaused;
}

// While on, dispatch() also keeps events in memory, and does so even if start() was never called;
// in that case no file is written.
void CrashReporter::setRecording(bool on)
{
    std::lock_guard lock(m_mutex);
    m_recording = on;
}

std::vector<CrashEvent> CrashReporter::recordedEvents() const
{
    std::lock_guard lock(m_mutex);
    return m_recorded;
}

std::vector<CrashBreadcrumb> CrashReporter::breadcrumbs() const
{
    std::lock_guard lock(m_mutex);
    return m_breadcrumbs;
}

// Resets the user, the tags and the breadcrumbs along with the recorded events. The options, the
// started and recording flags and the files in the outbox stay.
void CrashReporter::clearRecorded()
{
    std::lock_guard lock(m_mutex);
    m_recorded.clear();
    m_breadcrumbs.clear();
    m_userId.reset();
    m_lastEventId.reset();
    m_tags.clear();
}

void CrashReporter::setUptimeSourceForTesting(std::function<double()> uptime)
{
    std::lock_guard lock(m_mutex);
    m_uptime = std::move(uptime);
}

double CrashReporter::uptime() const
{
    std::function<double()> source;
    {
        std::lock_guard lock(m_mutex);
        // Copied so that it can be called outside the lock; a source that calls back into the
        // reporter does not block itself.
        source = m_uptime;
    }
    return source ? source() : systemUptime();
}

// Completes an event and keeps it, returning its id, or an empty text when it was refused,
// filtered out or could not be written. The settings are copied under one lock, so a start()
// running at the same time cannot mix old and new options within one event.
QString CrashReporter::dispatch(CrashEvent event)
{
    // Held until this function returns, so close() waits for the file write as well.
    const std::optional<Admission> admission = admit();
    if (!admission)
        return {};
    std::function<std::optional<CrashEvent>(CrashEvent)> filter;
    QString directory;
    int maxEvents = 0;
    bool started = false;
    bool recording = false;
    {
        std::lock_guard lock(m_mutex);
        started = m_started;
        recording = m_recording;
        // One of the two is enough: started events go to the outbox, recorded ones to memory.
        if (!started && !recording)
            return {};
        filter = m_options.beforeSend;
        directory = m_options.outboxDirectory;
        maxEvents = m_options.maxOutboxEvents;
        event.environment = m_options.environment;
        // Only the id is known here; email and username stay empty. With no user set, whatever the
        // event already carries is kept.
        if (m_userId)
            event.user = CrashUser{*m_userId, {}, {}};
        for (auto it = m_tags.cbegin(); it != m_tags.cend(); ++it)
            if (!event.tags.contains(it.key()))
                event.tags.insert(it.key(), it.value());
        // Transactions go without breadcrumbs.
        if (event.type != QLatin1String("transaction"))
            event.breadcrumbs = m_breadcrumbs;
    }
    // Id and time are settled before the filter runs, so it sees the event complete.
    if (event.eventId.isEmpty())
        event.eventId = newEventId();
    if (!event.timestamp.isValid())
        event.timestamp = QDateTime::currentDateTimeUtc();

    // Runs without m_mutex, so the filter may call the reporter's getters. It may change the event
    // as well as drop it: the file name, the stored content and the returned id all follow what it
    // gives back.
    if (filter) {
        std::optional<CrashEvent> kept = filter(std::move(event));
        if (!kept)
            return {};
        event = std::move(*kept);
    }
    // An event the outbox could not keep is not reported as kept: a problem report
    // the user asked to save must not be thanked for when the disk refused it.
    if (started && !writeToOutbox(event, directory.isEmpty() ? outboxDirectory() : directory, maxEvents))
        return {};
    std::lock_guard lock(m_mutex);
    // Set only once the event is kept, so this id never belongs to a dropped or unwritten event.
    m_lastEventId = event.eventId;
    if (recording)
        m_recorded.push_back(event);
    return event.eventId;
}

bool CrashReporter::writeToOutbox(const CrashEvent &event, const QString &directory, int maxEvents)
{
    AppFolders::ensureDirectory(directory);
    quint64 sequence = 0;
    {
        std::lock_guard lock(m_mutex);
        // Separates events made within the same millisecond.
        sequence = ++m_outboxSequence;
    }
    // Names sort in the order the events were made. A report the user wrote is
    // named apart, so that the bound on kept events never removes one.
    const bool isFeedback = event.type == QLatin1String("feedback");
    // Zero padding makes text order equal number order. Time 5000 and sequence 7 give
    // "00000000005000-00000007-", then the id; unpadded, 10 would sort before 9.
    const QString name = QStringLiteral("%1-%2-%3%4.json")
                             .arg(event.timestamp.toMSecsSinceEpoch(), 14, 10, QLatin1Char('0'))
                             .arg(sequence, 8, 10, QLatin1Char('0'))
                             .arg(event.eventId, isFeedback ? QString::fromLatin1(feedbackSuffix) : QString());
    if (!AtomicFile::write(directory + QLatin1Char('/') + name, encodeEvent(event)))
        return false;

    // Trimming follows the write, so a failed write costs no older event.
    QDir folder(directory);
    QStringList events = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    // Takes the user's reports out of this list only; their files stay and do not count towards
    // the limit.
    events.removeIf([](const QString &file) { return file.endsWith(QLatin1String(feedbackSuffix) + QLatin1String(".json")); });
    const qsizetype keep = std::max(1, maxEvents);
    // The list is in name order, oldest first. With five events and three to keep, indexes 0 and 1
    // are removed. A limit of zero or less was raised to one above.
    for (qsizetype i = 0; i + keep < events.size(); ++i)
        folder.remove(events.at(i));
    return true;
}

// Returns the events in name order, so oldest first, with the user's feedback among them. Files
// that cannot be read or decoded are skipped and left where they are.
std::vector<CrashEvent> CrashReporter::readOutbox() const
{
    std::vector<CrashEvent> events;
    QDir folder(outboxDirectory());
    for (const QString &name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        const RegularFile::Contents contents = RegularFile::readAll(folder.filePath(name), largestEventBytes);
        if (!contents)
            continue;
        if (auto event = decodeEvent(contents.bytes))
            events.push_back(std::move(*event));
    }
    return events;
}

// Defines the stored format. decodeEvent() reads the same keys, and files from earlier runs may
// still be in the outbox, so a renamed key loses its value when they are read.
QByteArray CrashReporter::encodeEvent(const CrashEvent &event)
{
    QJsonObject object{{QStringLiteral("event_id"), event.eventId},
                       {QStringLiteral("type"), event.type},
                       {QStringLiteral("timestamp"), timestampText(event.timestamp)},
                       {QStringLiteral("level"), reportLevelName(event.level)},
                       {QStringLiteral("message"), event.message},
                       {QStringLiteral("environment"), event.environment},
                       {QStringLiteral("extra"), QJsonObject::fromVariantMap(event.extras)},
                       {QStringLiteral("fingerprint"), QJsonArray::fromStringList(event.fingerprint)},
                       {QStringLiteral("tags"), QJsonObject::fromVariantMap(event.tags)}};
    // The key is left out when there is no user, so decoding can tell no user from one with empty
    // fields; the request below works the same way.
    if (event.user)
        object.insert(QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), event.user->id},
                                                          {QStringLiteral("email"), event.user->email},
                                                          {QStringLiteral("username"), event.user->username}});
    if (event.request)
        object.insert(QStringLiteral("request"),
                      QJsonObject{{QStringLiteral("url"), event.request->url},
                                  {QStringLiteral("query_string"), event.request->queryString},
                                  {QStringLiteral("fragment"), event.request->fragment},
                                  {QStringLiteral("cookies"), event.request->cookies},
                                  {QStringLiteral("headers"), QJsonObject::fromVariantMap(event.request->headers)}});
    QJsonArray exceptions;
    for (const CrashException &exception : event.exceptions)
        exceptions.append(QJsonObject{{QStringLiteral("type"), exception.type},
                                      {QStringLiteral("value"), optionalText(exception.value)}});
    object.insert(QStringLiteral("exception"), exceptions);
    QJsonArray breadcrumbs;
    for (const CrashBreadcrumb &breadcrumb : event.breadcrumbs)
        breadcrumbs.append(encodeBreadcrumb(breadcrumb));
    object.insert(QStringLiteral("breadcrumbs"), breadcrumbs);
    // These keys are written for transactions only. decodeEvent() looks for them in every event
    // and gets empty texts and zero for the others.
    if (event.type == QLatin1String("transaction")) {
        object.insert(QStringLiteral("transaction"), event.transactionName);
        object.insert(QStringLiteral("op"), event.transactionOperation);
        object.insert(QStringLiteral("duration"), event.durationSeconds);
        QJsonObject measurements;
        // Each value is wrapped with its unit, seconds as in setMeasurement(); decodeEvent() reads
        // the value alone.
        for (auto it = event.measurements.cbegin(); it != event.measurements.cend(); ++it)
            measurements.insert(it.key(), QJsonObject{{QStringLiteral("value"), it.value().toDouble()},
                                                      {QStringLiteral("unit"), QStringLiteral("second")}});
        object.insert(QStringLiteral("measurements"), measurements);
    }
    if (event.type == QLatin1String("feedback")) {
        object.insert(QStringLiteral("associated_event_id"), event.associatedEventId);
        if (event.contactEmail)
            object.insert(QStringLiteral("contact_email"), *event.contactEmail);
        object.insert(QStringLiteral("attachment_name"), event.attachmentName);
        if (!event.attachmentContentType.isEmpty())
            object.insert(QStringLiteral("attachment_content_type"), event.attachmentContentType);
        // JSON text cannot hold arbitrary bytes. Base64 turns every 3 bytes into 4 characters, so
        // the file grows by about a third of the attachment.
        object.insert(QStringLiteral("attachment"), QString::fromLatin1(event.attachment.toBase64()));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Refuses only text that is not valid JSON or whose top level is not an object. Missing or
// mistyped keys become empty values instead, so an event with gaps is still returned.
std::optional<CrashEvent> CrashReporter::decodeEvent(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    CrashEvent event;
    event.eventId = object.value(QStringLiteral("event_id")).toString();
    event.type = object.value(QStringLiteral("type")).toString();
    // A missing or malformed time leaves an invalid QDateTime, not the current time.
    event.timestamp = QDateTime::fromString(object.value(QStringLiteral("timestamp")).toString(), Qt::ISODateWithMs);
    event.level = levelFromName(object.value(QStringLiteral("level")).toString());
    event.message = object.value(QStringLiteral("message")).toString();
    event.environment = object.value(QStringLiteral("environment")).toString();
    event.extras = object.value(QStringLiteral("extra")).toObject().toVariantMap();
    // A part that is not a string becomes an empty one, which keeps the others in their positions.
    for (const QJsonValue &part : object.value(QStringLiteral("fingerprint")).toArray())
        event.fingerprint.append(part.toString());
    event.tags = object.value(QStringLiteral("tags")).toObject().toVariantMap();
    // Tested by type: a missing or null key leaves event.user unset instead of creating a user
    // with empty fields.
    if (object.value(QStringLiteral("user")).isObject()) {
        const QJsonObject user = object.value(QStringLiteral("user")).toObject();
        event.user = CrashUser{user.value(QStringLiteral("id")).toString(), user.value(QStringLiteral("email")).toString(),
                               user.value(QStringLiteral("username")).toString()};
    }
    if (object.value(QStringLiteral("request")).isObject()) {
        const QJsonObject request = object.value(QStringLiteral("request")).toObject();
        event.request = CrashRequest{request.value(QStringLiteral("url")).toString(),
                                     request.value(QStringLiteral("query_string")).toString(),
                                     request.value(QStringLiteral("fragment")).toString(),
                                     request.value(QStringLiteral("cookies")).toString(),
                                     request.value(QStringLiteral("headers")).toObject().toVariantMap()};
    }
    for (const QJsonValue &value : object.value(QStringLiteral("exception")).toArray()) {
        const QJsonObject exception = value.toObject();
        event.exceptions.push_back(CrashException{exception.value(QStringLiteral("type")).toString(),
                                                  readOptionalText(exception.value(QStringLiteral("value")))});
    }
    for (const QJsonValue &value : object.value(QStringLiteral("breadcrumbs")).toArray())
        event.breadcrumbs.push_back(decodeBreadcrumb(value.toObject()));
    event.transactionName = object.value(QStringLiteral("transaction")).toString();
    event.transactionOperation = object.value(QStringLiteral("op")).toString();
    event.durationSeconds = object.value(QStringLiteral("duration")).toDouble();
    const QJsonObject measurements = object.value(QStringLiteral("measurements")).toObject();
    // An entry without the wrapping object or its number is kept under its name with the value 0.
    for (auto it = measurements.constBegin(); it != measurements.constEnd(); ++it)
        event.measurements.insert(it.key(), it.value().toObject().value(QStringLiteral("value")).toDouble());
    event.associatedEventId = object.value(QStringLiteral("associated_event_id")).toString();
    if (object.value(QStringLiteral("contact_email")).isString())
        event.contactEmail = object.value(QStringLiteral("contact_email")).toString();
    event.attachmentName = object.value(QStringLiteral("attachment_name")).toString();
    event.attachmentContentType = object.value(QStringLiteral("attachment_content_type")).toString();
    // An event without an attachment has no text here, which decodes to an empty byte array.
    event.attachment = QByteArray::fromBase64(object.value(QStringLiteral("attachment")).toString().toLatin1());
    return event;
}
