/*
 * Turns the preference store into properties and actions for the settings views. Getters read the
 * store each time and fall back to a default, so no copy of a value is kept here. Setters only
 * write; the store's changed signal then comes back through the constructor's connection as
 * storedChanged, which refreshes the bindings. Work outside the store, such as asking for a
 * folder, goes through the hooks, which may be empty.
 */
#include "settings/SettingsPreferences.h"

#include "foundation/AppFolders.h"
#include "foundation/Preferences.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QPointer>
#include <QVariantMap>

namespace {

// The keys the steppers may change; any other key given to step() is ignored.
const QString stepperKeys[] = {SettingKeys::maxConcurrent, SettingKeys::maxConcurrentUploads,
                               SettingKeys::maxDownloadRetries, SettingKeys::maxUploadRetries};

struct ConflictChoice {
    const char16_t *value;
    const char16_t *text;
    const char *symbol;
};

// The value is what gets stored and the text is what the menu shows. setConflictResolution()
// accepts only values from this table, so a new choice needs a row here.
const ConflictChoice conflictTable[] = {
    {u"ask", u"Perguntar sempre", "questionmark.circle"},
    {u"replace", u"Substituir sempre", "arrow.triangle.2.circlepath"},
    {u"ignore", u"Pular sempre", "forward.end.circle"},
    {u"rename", u"Renomear sempre", "doc.badge.plus"},
};

// An unknown key gives an invalid QVariant, which the callers convert to false or 0.
QVariant defaultOf(const QString &key)
{
    const SettingKeys::Setting *setting = SettingKeys::find(key);
    return setting ? setting->defaultValue : QVariant();
}

}

// Only the sign of delta counts: +5 also moves by one, and 0 does nothing. With a range of 1 to
// 10, a stored 15 steps down to 14 but not up, and a stored 0 steps up to 1 but not down. The
// comparisons also keep the addition and subtraction from overflowing.
std::optional<qint64> steppedValue(qint64 value, qint64 minimum, qint64 maximum, int delta)
{
    if (delta < 0 && value > minimum)
        return value - 1;
    if (delta > 0 && value < maximum)
        return value + 1;
    return std::nullopt;
}

SettingsPreferences::SettingsPreferences(UserDefaults &defaults, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_hooks(std::move(hooks))
{
    // Every change of the store, ours or another program's, may change what a
    // control shows; the properties are cheap reads of the store's memory.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        // One signal serves all stored properties, so a change to a single key makes every binding
        // read again. Keys outside the prefix are skipped.
        if (key.startsWith(QLatin1String("kovi.")))
            Q_EMIT storedChanged();
    });
}

// The default applies only when the store yields no boolean for the key; a stored false is kept.
bool SettingsPreferences::flag(const QString &key) const
{
    return m_defaults.boolean(key).value_or(defaultOf(key).toBool());
}

qint64 SettingsPreferences::count(const QString &key) const
{
    return m_defaults.integer(key).value_or(defaultOf(key).toLongLong());
}

bool SettingsPreferences::confirmTrash() const { return flag(SettingKeys::confirmTrash); }
bool SettingsPreferences::autoOpenFile() const { return flag(SettingKeys::autoOpenFile); }
bool SettingsPreferences::notificationsEnabled() const { return flag(SettingKeys::notificationsEnabled); }
bool SettingsPreferences::allowBrowserCookies() const { return flag(SettingKeys::allowBrowserCookies); }
bool SettingsPreferences::claudeControlEnabled() const { return Preferences::claudeControlEnabled(m_defaults); }

void SettingsPreferences::setConfirmTrash(bool on) { m_defaults.setBool(SettingKeys::confirmTrash, on); }
void SettingsPreferences::setAutoOpenFile(bool on) { m_defaults.setBool(SettingKeys::autoOpenFile, on); }
void SettingsPreferences::setAllowBrowserCookies(bool on) { m_defaults.setBool(SettingKeys::allowBrowserCookies, on); }
void SettingsPreferences::setClaudeControlEnabled(bool on) { m_defaults.setBool(SettingKeys::claudeControlEnabled, on); }

void SettingsPreferences::setNotificationsEnabled(bool on)
{
    m_defaults.setBool(SettingKeys::notificationsEnabled, on);
    // Only switching on asks again; the poster reads the key before every notice,
    // so switching off needs nothing more.
    if (on && m_hooks.requestNotificationAuthorization)
        m_hooks.requestNotificationAuthorization();
}

qint64 SettingsPreferences::maxConcurrent() const { return count(SettingKeys::maxConcurrent); }
qint64 SettingsPreferences::maxConcurrentUploads() const { return count(SettingKeys::maxConcurrentUploads); }
qint64 SettingsPreferences::maxDownloadRetries() const { return count(SettingKeys::maxDownloadRetries); }
qint64 SettingsPreferences::maxUploadRetries() const { return count(SettingKeys::maxUploadRetries); }

// Shared by steppers() and step(), so a button is enabled exactly when pressing it would write
// something.
std::optional<qint64> SettingsPreferences::stepped(const QString &key, int delta) const
{
    if (std::find(std::begin(stepperKeys), std::end(stepperKeys), key) == std::end(stepperKeys))
        return std::nullopt;
    const SettingKeys::Setting *setting = SettingKeys::find(key);
    // Both bounds are dereferenced unchecked, so each key in stepperKeys needs a SettingKeys entry
    // with a minimum and a maximum.
    return steppedValue(count(key), qint64(*setting->minimum), qint64(*setting->maximum), delta);
}

// With a range of 1 to 10 and a stored 10, the entry is text "10", canDecrease true and
// canIncrease false.
QVariantMap SettingsPreferences::steppers() const
{
    QVariantMap shown;
    for (const QString &key : stepperKeys)
        shown.insert(key, QVariantMap{{QStringLiteral("text"), QString::number(count(key))},
                                      {QStringLiteral("canDecrease"), stepped(key, -1).has_value()},
                                      {QStringLiteral("canIncrease"), stepped(key, +1).has_value()}});
    return shown;
}

void SettingsPreferences::step(const QString &key, int delta)
{
    // Computed again from the store rather than from what the view shows, so a press on an
    // outdated view still respects the range.
    if (const std::optional<qint64> next = stepped(key, delta))
        m_defaults.setInteger(key, *next);
}

QString SettingsPreferences::conflictResolution() const
{
    // The stored text is returned unchecked, so a value written by another program may match none
    // of the choices.
    return m_defaults.string(SettingKeys::conflictResolutionDefault).value_or(QStringLiteral("ask"));
}

// A value missing from the table is ignored and the stored one stays.
void SettingsPreferences::setConflictResolution(const QString &value)
{
    for (const ConflictChoice &choice : conflictTable) {
        if (value == QString::fromUtf16(choice.value)) {
            m_defaults.setString(SettingKeys::conflictResolutionDefault, value);
            return;
        }
    }
}

QVariantList SettingsPreferences::conflictChoices() const
{
    QVariantList choices;
    for (const ConflictChoice &choice : conflictTable) {
        choices.append(QVariantMap{{QStringLiteral("value"), QString::fromUtf16(choice.value)},
                                   {QStringLiteral("text"), QString::fromUtf16(choice.text)},
                                   {QStringLiteral("symbol"), QString::fromLatin1(choice.symbol)}});
    }
    return choices;
}

QString SettingsPreferences::downloadFolder() const
{
    return AppFolders::storedDownloadFolder(m_defaults).value_or(QString());
}

QString SettingsPreferences::shownDownloadFolder() const
{
    // A stored folder is shown whether or not it still exists; the default one is
    // created when missing, as every download into it would.
    const QString stored = downloadFolder();
    // An empty string covers both an absent key and a return to the default folder.
    return stored.isEmpty() ? AppFolders::downloadsRoot() : stored;
}

QString SettingsPreferences::shownDownloadFolderName() const
{
    // "/srv/media" gives "media". The root folder has no last component, so its whole path is
    // shown instead of a blank.
    const QString name = QDir(shownDownloadFolder()).dirName();
    return name.isEmpty() ? shownDownloadFolder() : name;
}

void SettingsPreferences::chooseDownloadFolder()
{
    if (!m_hooks.chooseFolder)
        return;
    // The chooser can answer long after this call returns, when the object may already be gone;
    // the guarded pointer then turns null and the answer is dropped.
    QPointer<SettingsPreferences> self(this);
    m_hooks.chooseFolder(shownDownloadFolder(), [self](std::optional<QString> folder) {
        // An empty path is refused because storing it would mean the default folder.
        if (self && folder && !folder->isEmpty())
            self->m_defaults.setString(SettingKeys::downloadFolder, *folder);
    });
}

void SettingsPreferences::useDefaultDownloadFolder()
{
    // Writes an empty string instead of removing the key; shownDownloadFolder() then falls back to
    // the default folder.
    m_defaults.setString(SettingKeys::downloadFolder, QString());
}

int SettingsPreferences::selectedPreset() const
{
    const TransferPreset preset = TransferPresets::read(m_defaults);
    for (std::size_t i = 0; i < TransferPresets::all.size(); ++i) {
        if (TransferPresets::all[i] == preset)
            return int(i);
    }
    // A preset that is not in the list selects the second row, so the view always gets a valid
    // index while the list has at least two.
    return 1;
}

QVariantList SettingsPreferences::presets() const
{
    QVariantList rows;
    for (TransferPreset preset : TransferPresets::all) {
        rows.append(QVariantMap{{QStringLiteral("name"), TransferPresets::rawValue(preset)},
                                {QStringLiteral("description"), TransferPresets::description(preset)}});
    }
    return rows;
}

void SettingsPreferences::applyPreset(int index)
{
    // The sign is tested before the cast, since a negative index would become a huge unsigned
    // number.
    if (index >= 0 && std::size_t(index) < TransferPresets::all.size())
        applyPreset(TransferPresets::all[std::size_t(index)]);
}

void SettingsPreferences::applyPreset(TransferPreset preset)
{
    // No signal is sent from here; the views follow through the store's own change notices.
    TransferPresets::apply(preset, m_defaults);
}

#include "moc_SettingsPreferences.cpp"
