#include "platform/LibsecretBackend.h"

#include <libsecret/secret.h>

#include <memory>

namespace {

const SecretSchema &schema()
{
    static const SecretSchema value = {
        LibsecretBackend::schemaName,
        SECRET_SCHEMA_NONE,
        {{LibsecretBackend::accountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return value;
}

struct AttributesDeleter {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, AttributesDeleter>;

Attributes attributesFor(const QByteArray &key)
{
    return Attributes(secret_attributes_build(&schema(), LibsecretBackend::accountAttribute, key.constData(), nullptr));
}

SecretResult outcome(SecretStatus status, GError *error = nullptr)
{
    SecretResult result{status, error ? error->code : 0, {}};
    if (error)
        g_error_free(error);
    return result;
}

// An error of the bus itself (no service, connection gone) means the keyring is
// out of reach; any other error is the keyring refusing.
SecretStatus statusOfWriteError(const GError *error)
{
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)
        return SecretStatus::unavailable;
    return SecretStatus::failed;
}

}

LibsecretBackend::LibsecretBackend() = default;

LibsecretBackend::~LibsecretBackend()
{
    disconnect();
}

void LibsecretBackend::disconnect()
{
    g_clear_object(&m_service);
    g_clear_object(&m_connection);
}

SecretService *LibsecretBackend::service(SecretResult &failure)
{
    if (m_connection && g_dbus_connection_is_closed(m_connection))
        disconnect(); // the bus went away: connect afresh (the closed connection is forgotten)
    if (m_service)
        return m_service;

    GError *error = nullptr;
    m_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!m_connection) {
        failure = outcome(SecretStatus::unavailable, error);
        return nullptr;
    }
    // The session connection is shared with the rest of the process; losing the
    // bus must not end the application.
    g_dbus_connection_set_exit_on_close(m_connection, FALSE);
    // A service object of our own (not the shared one), so that a reconnection
    // after the bus restarted gets a fresh one.
    m_service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, &error);
    if (!m_service) {
        failure = outcome(SecretStatus::unavailable, error);
        disconnect();
        return nullptr;
    }
    return m_service;
}

SecretResult LibsecretBackend::read(const QString &key)
{
    SecretResult failure{SecretStatus::unavailable};
    SecretService *secrets = service(failure);
    if (!secrets)
        return failure;

    GError *error = nullptr;
    const Attributes attributes = attributesFor(key.toUtf8());
    GList *items = secret_service_search_sync(secrets, &schema(), attributes.get(), SECRET_SEARCH_ALL, nullptr,
                                              &error);
    if (error)
        return outcome(SecretStatus::unavailable, error);

    SecretItem *unlocked = nullptr;
    bool sawLocked = false;
    for (GList *node = items; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        if (secret_item_get_locked(item))
            sawLocked = true;
        else if (!unlocked)
            unlocked = item;
    }

    SecretResult result{SecretStatus::notFound};
    if (unlocked) {
        if (!secret_item_load_secret_sync(unlocked, nullptr, &error)) {
            result = outcome(SecretStatus::unavailable, error);
        } else if (SecretValue *value = secret_item_get_secret(unlocked)) {
            gsize length = 0;
            const gchar *bytes = secret_value_get(value, &length);
            const QByteArray data(bytes, qsizetype(length));
            const QString text = QString::fromUtf8(data);
            // Data that is not valid UTF-8 reads as absent, as a malformed item would.
            result = text.toUtf8() == data ? SecretResult{SecretStatus::success, 0, text}
                                           : SecretResult{SecretStatus::notFound};
            secret_value_unref(value);
        } else {
            result = SecretResult{SecretStatus::unavailable};
        }
    } else if (sawLocked) {
        result = SecretResult{SecretStatus::unavailable};
    } else {
        // Nothing matched. A locked default collection may hide items from
        // keyrings that cannot search locked items, so that is no answer either.
        SecretCollection *collection = secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &error);
        if (error)
            result = outcome(SecretStatus::unavailable, error);
        else if (collection && secret_collection_get_locked(collection))
            result = SecretResult{SecretStatus::unavailable};
        if (collection)
            g_object_unref(collection);
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

SecretResult LibsecretBackend::write(const QString &key, const QString &value)
{
    SecretResult failure{SecretStatus::unavailable};
    SecretService *secrets = service(failure);
    if (!secrets)
        return failure;

    const QByteArray keyBytes = key.toUtf8();
    const QByteArray valueBytes = value.toUtf8();
    const Attributes attributes = attributesFor(keyBytes);
    SecretValue *secret = secret_value_new(valueBytes.constData(), valueBytes.size(), "text/plain");
    GError *error = nullptr;
    const gboolean stored = secret_service_store_sync(secrets, &schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                      keyBytes.constData(), secret, nullptr, &error);
    secret_value_unref(secret);
    if (stored)
        return SecretResult{SecretStatus::success};
    if (!error)
        return SecretResult{SecretStatus::failed};
    return outcome(statusOfWriteError(error), error);
}

SecretResult LibsecretBackend::remove(const QString &key)
{
    SecretResult failure{SecretStatus::unavailable};
    SecretService *secrets = service(failure);
    if (!secrets)
        return failure;

    const Attributes attributes = attributesFor(key.toUtf8());
    GError *error = nullptr;
    const gboolean removed = secret_service_clear_sync(secrets, &schema(), attributes.get(), nullptr, &error);
    if (removed)
        return SecretResult{SecretStatus::success};
    if (error)
        return outcome(statusOfWriteError(error), error);
    // Nothing was deleted. Locked items are skipped by the deletion, so "gone"
    // holds only when no item, locked or not, is left under the key.
    GList *left = secret_service_search_sync(secrets, &schema(), attributes.get(), SECRET_SEARCH_ALL, nullptr, &error);
    const bool stillThere = left != nullptr;
    g_list_free_full(left, g_object_unref);
    if (error)
        return outcome(SecretStatus::unavailable, error);
    return SecretResult{stillThere ? SecretStatus::unavailable : SecretStatus::notFound};
}
