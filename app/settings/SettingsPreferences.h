#pragma once

#include "foundation/TransferPreset.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class UserDefaults;

// The stored preferences the settings window binds, one property per `kovi.` key,
// over the one preference store. Each control writes its key at once; every
// property follows the store, so a change made in one settings view, in another
// one, or by another program in the preferences file shows at once in all of
// them. Numbers are shown as stored and never corrected (the steppers only move
// inside their range); an absent key shows its default and stays absent until its
// control changes it. Main thread.
class SettingsPreferences : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings views share the application's preferences.")
    Q_PROPERTY(bool confirmTrash READ confirmTrash WRITE setConfirmTrash NOTIFY storedChanged)
    Q_PROPERTY(bool autoOpenFile READ autoOpenFile WRITE setAutoOpenFile NOTIFY storedChanged)
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled WRITE setNotificationsEnabled NOTIFY storedChanged)
    Q_PROPERTY(bool allowBrowserCookies READ allowBrowserCookies WRITE setAllowBrowserCookies NOTIFY storedChanged)
    Q_PROPERTY(bool claudeControlEnabled READ claudeControlEnabled WRITE setClaudeControlEnabled NOTIFY storedChanged)
    Q_PROPERTY(qint64 maxConcurrent READ maxConcurrent NOTIFY storedChanged)
    Q_PROPERTY(qint64 maxConcurrentUploads READ maxConcurrentUploads NOTIFY storedChanged)
    Q_PROPERTY(qint64 maxDownloadRetries READ maxDownloadRetries NOTIFY storedChanged)
    Q_PROPERTY(qint64 maxUploadRetries READ maxUploadRetries NOTIFY storedChanged)
    // What each stepper shows, by key: {"text": the stored count in decimal digits
    // (a view's numbers hold 53 bits, a stored count 64), "canDecrease",
    // "canIncrease": whether minus and plus would write}.
    Q_PROPERTY(QVariantMap steppers READ steppers NOTIFY storedChanged)
    Q_PROPERTY(QString conflictResolution READ conflictResolution WRITE setConflictResolution NOTIFY storedChanged)
    // The stored folder ("" stands for the default one), and the folder the row shows.
    Q_PROPERTY(QString downloadFolder READ downloadFolder NOTIFY storedChanged)
    Q_PROPERTY(QString shownDownloadFolder READ shownDownloadFolder NOTIFY storedChanged)
    Q_PROPERTY(QString shownDownloadFolderName READ shownDownloadFolderName NOTIFY storedChanged)
    // The index in TransferPresets::all of the preset in force (the reading rule).
    Q_PROPERTY(int selectedPreset READ selectedPreset NOTIFY storedChanged)
    // [{"name", "description"}] in list order.
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)
    // [{"value", "text", "symbol"}] in menu order.
    Q_PROPERTY(QVariantList conflictChoices READ conflictChoices CONSTANT)

public:
    struct Hooks {
        // Switching notifications on asks the desktop's notification service
        // again (it registers the actions and checks that a service answers).
        std::function<void()> requestNotificationAuthorization;
        // The desktop's folder chooser, opened at `start`; `chosen` gets the
        // folder, or nothing when the user cancelled or nobody could be asked.
        std::function<void(const QString &start, std::function<void(std::optional<QString>)> chosen)> chooseFolder;
    };

    SettingsPreferences(UserDefaults &defaults, Hooks hooks, QObject *parent = nullptr);

    bool confirmTrash() const;
    bool autoOpenFile() const;
    bool notificationsEnabled() const;
    bool allowBrowserCookies() const;
    bool claudeControlEnabled() const;
    void setConfirmTrash(bool on);
    void setAutoOpenFile(bool on);
    void setNotificationsEnabled(bool on);
    void setAllowBrowserCookies(bool on);
    void setClaudeControlEnabled(bool on);

    // The stored counts as they are, 64 bits wide.
    qint64 maxConcurrent() const;
    qint64 maxConcurrentUploads() const;
    qint64 maxDownloadRetries() const;
    qint64 maxUploadRetries() const;
    QVariantMap steppers() const;
    // The stepper rule on one of the four counts: -1 or +1, written only while the
    // stored value stays inside the key's range; the value is read afresh.
    Q_INVOKABLE void step(const QString &key, int delta);

    QString conflictResolution() const;
    void setConflictResolution(const QString &value);

    QString downloadFolder() const;
    QString shownDownloadFolder() const;
    QString shownDownloadFolderName() const;
    // The folder chooser at the shown folder; a chosen folder is stored as its path.
    Q_INVOKABLE void chooseDownloadFolder();
    Q_INVOKABLE void useDefaultDownloadFolder();

    int selectedPreset() const;
    QVariantList presets() const;
    QVariantList conflictChoices() const;
    // Writes the preset and its four queue settings, also when it is in force already.
    Q_INVOKABLE void applyPreset(int index);
    void applyPreset(TransferPreset preset);

Q_SIGNALS:
    void storedChanged();

private:
    bool flag(const QString &key) const;
    qint64 count(const QString &key) const;
    // What a press of minus (-1) or plus (+1) would write to one of the four
    // counts; nothing for a press that does nothing or another key.
    std::optional<qint64> stepped(const QString &key, int delta) const;

    UserDefaults &m_defaults;
    Hooks m_hooks;
};

// The stepper rule: the value after a press of minus (-1) or plus (+1), or nothing
// when the press does nothing: minus acts only above the minimum and plus only
// below the maximum, so a stored value outside the range moves only towards it.
std::optional<qint64> steppedValue(qint64 value, qint64 minimum, qint64 maximum, int delta);
