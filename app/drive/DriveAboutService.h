#pragma once

#include "drive/DriveStorageInfo.h"
#include "drive/DriveTransport.h"
#include "drive/StorageQuota.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stop_token>

class AccessTokenProvider;

// The Drive storage quota of the current account, for the sidebar, the settings
// and the upload manager's free-space check. One refresh runs at a time (a call
// while one runs returns at once); a reply that comes after the current account
// changed is dropped; a failed or stopped refresh keeps the last quota on screen.
// Nothing is shown or reported on failure. Main thread only.
class DriveAboutService : public QObject, public StorageQuota
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application has one storage quota service.")
    Q_PROPERTY(bool hasStorage READ hasStorage NOTIFY storageChanged)
    Q_PROPERTY(qint64 used READ used NOTIFY storageChanged)
    Q_PROPERTY(qint64 limit READ limit NOTIFY storageChanged)
    Q_PROPERTY(QString percentText READ percentText NOTIFY storageChanged)
    Q_PROPERTY(QColor barColor READ barColor NOTIFY storageChanged)
    // {"start": color, "end": color, "diagonal": bool}
    Q_PROPERTY(QVariantMap barGradient READ barGradientForViews NOTIFY storageChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    struct Services
    {
        QUrl base; // the Drive API v3 root
        AccessTokenProvider &tokens;
        // The current account's e-mail; nothing while signed out.
        std::function<std::optional<QString>()> currentEmail;
        DriveTransport transport;
    };

    static DriveAboutService &shared();

    explicit DriveAboutService(Services services, QObject *parent = nullptr);
    ~DriveAboutService() override;

    const std::optional<DriveStorageInfo> &storage() const { return m_storage; }
    bool isLoading() const { return m_isLoading; }

    QCoro::Task<void> refresh() override;
    // The same, ended early (nothing changed, nothing loading) when `stop` is
    // requested: the quota task of a screen that is no longer shown.
    QCoro::Task<void> refresh(std::stop_token stop);
    // What an account change asks for: no quota shown, nothing loading.
    void clear() override;

Q_SIGNALS:
    void storageChanged();
    void isLoadingChanged();

private:
    void setStorage(std::optional<DriveStorageInfo> storage);
    void setLoading(bool loading);

    bool hasStorage() const { return m_storage.has_value(); }
    qint64 used() const { return m_storage ? m_storage->used : 0; }
    qint64 limit() const { return m_storage ? m_storage->limit : 0; }
    QString percentText() const { return m_storage ? m_storage->percentText() : QString(); }
    QColor barColor() const { return m_storage ? m_storage->barColor() : QColor(); }
    QVariantMap barGradientForViews() const;

    Services m_services;
    std::optional<DriveStorageInfo> m_storage;
    bool m_isLoading = false;
    std::stop_source m_lifetime;
};
