#pragma once

#include "platform/SecretBackend.h"

#include <QString>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _SecretService SecretService;

// Secrets in the desktop keyring through the Secret Service (libsecret): one item
// per key, under the schema "com.brenvald.KoviRadurevavaV2" with the key in the
// attribute "account". Searches never unlock and never prompt: a locked item, or
// a locked default collection, reads as unavailable.
class LibsecretBackend final : public SecretBackend {
public:
    static constexpr const char *schemaName = "com.brenvald.KoviRadurevavaV2";
    static constexpr const char *accountAttribute = "account";

    // Uses the session bus that DBUS_SESSION_BUS_ADDRESS names.
    LibsecretBackend();
    ~LibsecretBackend() override;

    SecretResult read(const QString &key) override;
    SecretResult write(const QString &key, const QString &value) override;
    SecretResult remove(const QString &key) override;

private:
    SecretService *service(SecretResult &failure);
    void disconnect();

    GDBusConnection *m_connection = nullptr;
    SecretService *m_service = nullptr;
};
