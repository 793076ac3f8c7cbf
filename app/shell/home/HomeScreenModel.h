#pragma once

#include "shell/home/QuickStartStep.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <optional>

class MainWindowState;
class SignInState;
class UserDefaults;

// What the home screen needs besides the window: the stored flags, the sign-in,
// the extension's store page (none as shipped) and how outside pages and the
// folder chooser open.
struct HomeScreenServices {
    UserDefaults *defaults = nullptr;
    // Null: the Drive card reads as signed out.
    SignInState *signIn = nullptr;
    std::optional<QUrl> chromeWebStoreURL;
    std::function<bool(const QUrl &)> openUrl = [](const QUrl &) { return false; };
    // Asks the user for a folder starting at `start`; `chosen` gets nothing when
    // the user cancelled. Null: the folder step cannot be done from here.
    std::function<void(const QString &start, std::function<void(std::optional<QString>)> chosen)> chooseFolder;
};

// The state and rules of the window's first section: the box that takes any
// pasted text, the cards of the social section and of the Drive, and the
// "Primeiros passos" checklist beside them. It keeps no transfer state: every
// action goes to the window (link sheet, social section, Drive, transfers).
// Each visit of the section starts anew (startVisit): an empty box and the
// checklist shown or not by the stored flags; within a visit only its close
// button hides it, so finishing the last step leaves the ticked list up until
// the next visit. Main thread only.
class HomeScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString link READ link WRITE setLink NOTIFY linkChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY signedInChanged)
    Q_PROPERTY(QString driveTitle READ driveTitle NOTIFY signedInChanged)
    Q_PROPERTY(QString driveDescription READ driveDescription NOTIFY signedInChanged)
    Q_PROPERTY(QString driveButtonText READ driveButtonText NOTIFY signedInChanged)
    Q_PROPERTY(bool quickStartVisible READ quickStartVisible NOTIFY quickStartVisibleChanged)
    // One entry per listed step: step (raw text), number, title, description, done.
    Q_PROPERTY(QVariantList steps READ steps NOTIFY stepsChanged)
    Q_PROPERTY(int doneCount READ doneCount NOTIFY stepsChanged)
    Q_PROPERTY(int countedCount READ countedCount NOTIFY stepsChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY stepsChanged)
public:
    HomeScreenModel(MainWindowState &window, HomeScreenServices services, QObject *parent = nullptr);

    // The section is shown anew: the box empties and the checklist is shown
    // again exactly when the stored flags ask for it.
    Q_INVOKABLE void startVisit();

    QString link() const { return m_link; }
    void setLink(const QString &text);

    bool isSignedIn() const;
    QString driveTitle() const;
    QString driveDescription() const;
    QString driveButtonText() const;

    // Return in the box or "Baixar": the box empties and its trimmed text goes
    // where HomeLinkRoute sends it (an empty box opens the link sheet empty).
    Q_INVOKABLE void submitLink();
    // "Colar": the clipboard's text replaces the box's, untrimmed and not sent;
    // an empty clipboard changes nothing.
    Q_INVOKABLE void pasteLink();
    // A card of the social networks: the section for `platform` (raw text), empty.
    Q_INVOKABLE void openSocialCard(const QString &platform, bool audioOnly);
    // The Drive card: the Drive, with the sign-in started when nobody is signed in.
    Q_INVOKABLE void openDrive();

    bool quickStartVisible() const { return m_quickStartVisible; }
    QList<QuickStartStep> visibleSteps() const;
    QVariantList steps() const;
    int doneCount() const;
    int countedCount() const;
    QString progressText() const;
    // A row of the checklist (raw step text); a done or unknown step does nothing.
    Q_INVOKABLE void performStep(const QString &step);
    // The checklist's folder chooser: a chosen folder is stored as the download folder.
    Q_INVOKABLE void chooseDownloadFolder();
    // The checklist's close button: hidden now and for good.
    Q_INVOKABLE void dismissQuickStart();

Q_SIGNALS:
    void linkChanged();
    void signedInChanged();
    void quickStartVisibleChanged();
    void stepsChanged();

private:
    void setQuickStartVisible(bool visible);

    MainWindowState &m_window;
    HomeScreenServices m_services;
    QString m_link;
    bool m_quickStartVisible = false;
};
