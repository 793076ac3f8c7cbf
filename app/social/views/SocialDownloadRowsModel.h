#pragma once

#include "social/SocialDownloadItem.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <functional>

// One list section of the social screen ("Em andamento" or "Concluídos"): the
// queue's items that pass the section's filter, newest first, each as the
// texts and flags its row draws (all from SocialScreenRules). A change that keeps
// the same items in the same order updates the rows in place, so a row on
// screen (and its open menu) survives every progress line. Main thread.
class SocialDownloadRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The social screen makes its two lists.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        TitleRole,
        UrlRole,
        PlatformSymbolRole,
        PlatformNameRole,
        FormatNameRole,
        SpeedRole,
        EtaRole,
        StatusRole,
        StatusLineRole,
        OffersRepairRole,
        BadgeSymbolRole,
        BadgeCaptionRole,
        BadgeColorRole,
        BadgeCapsuleRole,
        BadgeSpinnerRole,
        BadgeHelpRole,
        ShowsProgressRole,
        ProgressRole,
        ShowsPauseResumeRole,
        IsPausedRole,
        MenuEntriesRole,
        IsLastRole,
    };

    using Filter = std::function<bool(const SocialDownloadItem &)>;

    explicit SocialDownloadRowsModel(Filter filter, QObject *parent = nullptr);

    // The whole queue list; the model keeps what its filter lets through.
    void update(const QList<SocialDownloadItem> &downloads, bool isRepairingEngine);

    int count() const { return int(m_items.size()); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The status word of a row ("queued", "downloading" ...), for tests and views.
    static QString statusWord(SocialDownloadStatus::Case kind);

Q_SIGNALS:
    void countChanged();

private:
    Filter m_filter;
    QList<SocialDownloadItem> m_items;
    bool m_isRepairingEngine = false;
};
