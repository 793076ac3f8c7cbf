#pragma once

#include "foundation/HistoryPersistenceWriter.h"
#include "foundation/PersistedEntry.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// The transfer history of the whole application: newest first, at most 500
// entries, mirrored into history.json (and its backup) by HistoryPersistenceWriter.
// Lives on the main thread; the disk is touched only by the writer's queue, except
// for the synchronous flush at termination.
class HistoryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY entriesChanged)
    Q_PROPERTY(bool isClearing READ isClearing NOTIFY isClearingChanged)
    Q_PROPERTY(QString clearError READ clearErrorText NOTIFY clearErrorChanged)
public:
    static HistoryStore &shared();

    // A store over history.json / history.backup.json in `folder`; starts the load.
    explicit HistoryStore(const QString &folder,
                          std::chrono::milliseconds coalescingDelay = HistoryPersistenceWriter::defaultCoalescingDelay,
                          QObject *parent = nullptr);
    ~HistoryStore() override;

    const QList<PersistedEntry> &entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    bool isClearing() const { return m_isClearing; }
    const std::optional<QString> &clearError() const { return m_clearError; }
    QString clearErrorText() const { return m_clearError.value_or(QString()); }
    // The history view dismisses the clear error this way; the next clear sets it again if it fails.
    Q_INVOKABLE void dismissClearError();
    bool didFinishInitialLoad() const { return m_didFinishInitialLoad; }
    HistoryPersistenceWriter &persistenceWriter() { return *m_persistenceWriter; }

    void add(const QString &name, const EntryType &type, EntryStatus status,
             const std::optional<QString> &size = std::nullopt,
             const std::optional<QString> &localPath = std::nullopt,
             const std::optional<double> &duration = std::nullopt,
             const std::optional<qint64> &averageSpeedBPS = std::nullopt,
             const std::optional<QString> &accountEmail = std::nullopt);

    // Empties the history and both files; true when the files were cleared.
    QCoro::Task<bool> clear();
    QCoro::Task<> waitUntilLoaded();

    // At termination: writes the current entries before returning. When the first
    // load has not been applied yet and entries were added or cleared meanwhile, it
    // takes the load's result first, so that neither the old history nor the new
    // entries are lost.
    void flushSynchronously();

    static inline const QString clearFailedMessage = QStringLiteral(
        "Não foi possível apagar o histórico salvo e seu backup. Verifique o espaço e as permissões do disco e tente "
        "novamente.");

Q_SIGNALS:
    void entriesChanged();
    void isClearingChanged();
    void clearErrorChanged();
    void initialLoadFinished();

private:
    void applyLoad(const HistoryPersistenceWriter::LoadResult &result);
    void handToWriter();

    QList<PersistedEntry> m_entries;
    bool m_isClearing = false;
    std::optional<QString> m_clearError;
    bool m_clearBeforeNextSave = false;
    bool m_didFinishInitialLoad = false;
    bool m_hasPendingChangesBeforeLoad = false;
    bool m_shouldDiscardLoadedEntries = false;
    std::unique_ptr<HistoryPersistenceWriter> m_persistenceWriter;
};
