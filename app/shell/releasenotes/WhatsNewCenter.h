#pragma once

#include "shell/releasenotes/WhatsNew.h"
#include "shell/services/ReleaseNotes.h"

#include <QObject>
#include <QVariantList>

#include <optional>

class UserDefaults;

// Decides when the release notes show and remembers the version the user has
// seen (`kovi.whatsNew.lastSeenVersion`). The sheet is on screen exactly while
// `presented` holds notes; every way of closing it goes through dismiss(), which
// marks that version as seen. Main thread only; one shared instance for the
// process.
class WhatsNewCenter : public QObject, public ReleaseNotes {
    Q_OBJECT
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY presentedChanged)
    Q_PROPERTY(QString version READ version NOTIFY presentedChanged)
    Q_PROPERTY(QString title READ title NOTIFY presentedChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY presentedChanged)
    Q_PROPERTY(QVariantList features READ features NOTIFY presentedChanged)
    Q_PROPERTY(QStringList examples READ examples NOTIFY presentedChanged)
    Q_PROPERTY(QString privacy READ privacy NOTIFY presentedChanged)
    Q_PROPERTY(bool openClaudeSettings READ openClaudeSettings WRITE setOpenClaudeSettings NOTIFY
                   openClaudeSettingsChanged)
public:
    // `notes` are the built-in notes (WhatsNew::current() in the application).
    explicit WhatsNewCenter(std::optional<WhatsNew> notes, QObject *parent = nullptr);

    static WhatsNewCenter &shared();

    const std::optional<WhatsNew> &presented() const { return m_presented; }
    void setPresented(std::optional<WhatsNew> notes);
    bool isPresented() const { return m_presented.has_value(); }

    // Shows the notes when they are new for this user: onboarding completed and
    // the stored version older than the notes' (numeric comparison) or absent.
    // A user who has not completed onboarding gets the version stored silently,
    // so that nobody sees the notes of the version they started with.
    void checkAndPresent(bool onboardingCompleted, UserDefaults &defaults);
    // Stores the presented version as seen (when one is presented) and closes.
    void dismiss(UserDefaults &defaults);

    // The menu command: the notes whatever version was seen.
    bool hasCurrentNotes() const override { return m_notes.has_value(); }
    void presentCurrentNotes() override { setPresented(m_notes); }

    // A one-shot request for the settings view to open its Claude card; the
    // settings view sets it back once it has acted.
    bool openClaudeSettings() const { return m_openClaudeSettings; }
    void setOpenClaudeSettings(bool on);

    QString version() const { return m_presented ? m_presented->version : QString(); }
    QString title() const { return m_presented ? m_presented->title : QString(); }
    QString subtitle() const { return m_presented ? m_presented->subtitle : QString(); }
    QVariantList features() const;
    QStringList examples() const { return m_presented ? m_presented->examples : QStringList(); }
    QString privacy() const { return m_presented ? m_presented->privacy : QString(); }

Q_SIGNALS:
    void presentedChanged();
    void openClaudeSettingsChanged();

private:
    std::optional<WhatsNew> m_notes;
    std::optional<WhatsNew> m_presented;
    bool m_openClaudeSettings = false;
};
