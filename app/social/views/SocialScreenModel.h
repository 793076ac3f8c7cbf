#pragma once

#include "foundation/SocialPlatform.h"
#include "social/MediaFormat.h"
#include "social/views/SocialDownloadRowsModel.h"
#include "social/views/SocialScreenRules.h"
#include "social/views/SocialScreenServices.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The state and rules of one social downloads screen: its tab, link text,
// format, quality, chosen folder and last error; the input card's texts, the
// destination row, which notices show, the two lists and every action of the
// screen and of its rows. The view binds to it and holds no rule of its own.
//
// A screen lives as long as the view that shows it: the window makes a new one
// for every visit and every prefilled link, so each starts fresh. Made from QML,
// it takes the application's services (SocialScreenContext) when it is
// complete; tests build it with their own. Main thread.
class SocialScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // Given by the window before the screen is complete: the platform's raw
    // value ("YouTube" ...) and the prefilled link.
    Q_PROPERTY(QString initialPlatform READ initialPlatform WRITE setInitialPlatform NOTIFY changed)
    Q_PROPERTY(QString initialLink READ initialLink WRITE setInitialLink NOTIFY changed)

    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(QStringList qualities READ qualities CONSTANT)
    Q_PROPERTY(QString selectedPlatform READ selectedPlatform NOTIFY changed)
    Q_PROPERTY(QString urlText READ urlText WRITE setUrlText NOTIFY changed)
    // "video" or "audioOnly".
    Q_PROPERTY(QString format READ formatKey NOTIFY changed)
    Q_PROPERTY(QString quality READ qualityRaw NOTIFY changed)
    Q_PROPERTY(QString fetchError READ fetchError NOTIFY changed)

    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY changed)
    Q_PROPERTY(QString headerSymbol READ headerSymbol NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(QString linkSymbol READ linkSymbol NOTIFY changed)
    Q_PROPERTY(bool showsClear READ showsClear NOTIFY changed)
    Q_PROPERTY(QString addTitle READ addTitle NOTIFY changed)
    Q_PROPERTY(QString addSymbol READ addSymbol NOTIFY changed)
    Q_PROPERTY(bool addDisabled READ addDisabled NOTIFY changed)

    Q_PROPERTY(QString destinationPath READ destinationPath NOTIFY changed)
    Q_PROPERTY(QString destinationDisplay READ destinationDisplay NOTIFY changed)
    // Empty while the configured folder is in place.
    Q_PROPERTY(QString missingFolderNotice READ missingFolderNotice NOTIFY changed)

    Q_PROPERTY(bool showsToolsBanner READ showsToolsBanner NOTIFY changed)
    Q_PROPERTY(QString toolsBannerTitle READ toolsBannerTitle NOTIFY changed)
    Q_PROPERTY(bool isRepairingTools READ isRepairingTools NOTIFY changed)
    Q_PROPERTY(bool showsEngineBanner READ showsEngineBanner NOTIFY changed)
    Q_PROPERTY(QString engineRepairTitle READ engineRepairTitle NOTIFY changed)
    Q_PROPERTY(bool isRepairingEngine READ isRepairingEngine NOTIFY changed)
    Q_PROPERTY(bool showsInstagramNotice READ showsInstagramNotice NOTIFY changed)
    Q_PROPERTY(QString instagramNoticeTitle READ instagramNoticeTitle NOTIFY changed)
    Q_PROPERTY(QString instagramNoticeDetail READ instagramNoticeDetail NOTIFY changed)
    Q_PROPERTY(QString instagramNoticeActionTitle READ instagramNoticeActionTitle NOTIFY changed)

    Q_PROPERTY(SocialDownloadRowsModel *active READ active CONSTANT)
    Q_PROPERTY(SocialDownloadRowsModel *finished READ finished CONSTANT)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY changed)

public:
    static inline const QString ytDlpMissingMessage =
        QStringLiteral("Motor de mídia indisponível. Clique em Reparar agora e tente novamente.");
    static inline const QString ffmpegMissingMessage =
        QStringLiteral("Conversor de mídia indisponível. Clique em Reparar agora e tente novamente.");

    // For QML: the application's services, taken when the screen is complete.
    explicit SocialScreenModel(QObject *parent = nullptr);
    // For tests and hosts: these services, and the screen is built at once.
    SocialScreenModel(SocialScreenServices services, std::optional<SocialPlatform> platform,
                      const QString &link, QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    QString initialPlatform() const { return m_initialPlatformRaw; }
    void setInitialPlatform(const QString &raw);
    QString initialLink() const { return m_initialLink; }
    void setInitialLink(const QString &link);

    QVariantList tabs() const;
    QStringList qualities() const;
    SocialPlatform platform() const { return m_selectedPlatform; }
    QString selectedPlatform() const { return SocialPlatforms::rawValue(m_selectedPlatform); }
    QString urlText() const { return m_urlText; }
    void setUrlText(const QString &text);
    MediaFormat mediaFormat() const { return m_format; }
    MediaQuality mediaQuality() const { return m_quality; }
    QString formatKey() const;
    QString qualityRaw() const { return MediaQualities::rawValue(m_quality); }
    QString fetchError() const { return m_fetchError.value_or(QString()); }
    std::optional<QString> destinationOverride() const { return m_destinationOverride; }

    QString headerTitle() const;
    QString headerSymbol() const;
    QString placeholder() const;
    QString linkSymbol() const;
    bool showsClear() const { return !m_urlText.isEmpty(); }
    QString addTitle() const;
    QString addSymbol() const;
    bool addDisabled() const { return m_urlText.trimmed().isEmpty(); }

    // Where a download added now would go (nothing is created).
    QString destinationPath() const;
    QString destinationDisplay() const;
    QString missingFolderNotice() const;

    bool showsToolsBanner() const { return !m_ytDlpAvailable || !m_ffmpegAvailable; }
    QString toolsBannerTitle() const;
    bool isRepairingTools() const { return m_isRepairingTools; }
    bool showsEngineBanner() const;
    QString engineRepairTitle() const;
    bool isRepairingEngine() const;
    bool showsInstagramNotice() const;
    QString instagramNoticeTitle() const;
    QString instagramNoticeDetail() const;
    QString instagramNoticeActionTitle() const;

    SocialDownloadRowsModel *active() const { return m_active; }
    SocialDownloadRowsModel *finished() const { return m_finished; }
    bool isEmpty() const;
    QString emptySymbol() const;

    // The screen came on screen: the platform it was opened for comes back, and
    // the tools, the chosen folder and the cookie stores are looked at again (as
    // they are whenever the tools or the browser-session setting change).
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void selectPlatform(const QString &raw);
    Q_INVOKABLE void pasteLink();
    Q_INVOKABLE void clearLink();
    Q_INVOKABLE void setFormat(const QString &key);
    Q_INVOKABLE void setQuality(const QString &raw);
    Q_INVOKABLE void chooseDestinationFolder();
    // The add button: one queued item from the link text, or the error line.
    Q_INVOKABLE void addToQueue();

    Q_INVOKABLE void repairMediaTools();
    Q_INVOKABLE void repairEngineAndRetry();
    Q_INVOKABLE void dismissEngineBanner();
    Q_INVOKABLE void openInstagramSite();
    // The Instagram notice's button: the settings, or the Instagram site.
    Q_INVOKABLE void instagramNoticeAction();
    // "Limpar": the finished items leave the list (no file is touched).
    Q_INVOKABLE void clearFinished();

    // A row's actions, by item id; `action` is a menu entry's action word.
    Q_INVOKABLE void rowAction(const QString &itemId, const QString &action);

    // The folder a new item goes to, created when it is the default one. A chosen
    // folder that has vanished (an unplugged disk) is never re-created: the
    // default one is used and the row says so.
    QString ensureDestinationFolder();

Q_SIGNALS:
    void changed();

private:
    void build();
    void refreshLists();
    void refreshEnvironment();
    std::optional<SocialScreenRules::InstagramNotice> currentInstagramNotice() const;
    void toast(const QString &message) const;
    std::optional<QString> usableOverride() const;
    void revealDownloadedFile(const QUuid &id);
    void copyOriginalLink(const QUuid &id);
    void reportProblem(const QUuid &id);

    SocialScreenServices m_services;
    bool m_built = false;
    QString m_initialPlatformRaw;
    std::optional<SocialPlatform> m_initialPlatform;
    QString m_initialLink;

    SocialPlatform m_selectedPlatform = SocialPlatform::youtube;
    QString m_urlText;
    MediaFormat m_format = MediaFormat::video;
    MediaQuality m_quality = MediaQuality::best;
    std::optional<QString> m_destinationOverride;
    bool m_isRepairingTools = false;
    std::optional<QString> m_fetchError;

    bool m_ytDlpAvailable = true;
    bool m_ffmpegAvailable = true;
    bool m_hasBrowserCookies = true;
    bool m_browserSessionAllowed = false;

    SocialDownloadRowsModel *m_active;
    SocialDownloadRowsModel *m_finished;
};
