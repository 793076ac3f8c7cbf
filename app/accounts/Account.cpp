#include "accounts/Account.h"

#include "foundation/RecordJson.h"

QVariantMap Account::toVariantMap() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("email"), email},
            {QStringLiteral("name"), name},
            {QStringLiteral("photoURL"), photoURL ? photoURL->toString(QUrl::FullyEncoded) : QString()}};
}

namespace AccountListJson {

std::optional<QUrl> parsePhotoURL(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QByteArray encode(const QList<Account> &accounts)
{
    RecordJson::Json array = RecordJson::Json::array();
    for (const Account &account : accounts) {
        RecordJson::Json object = RecordJson::Json::object();
        RecordJson::put(object, "id", account.id);
        RecordJson::put(object, "email", account.email);
        RecordJson::put(object, "name", account.name);
        if (account.photoURL)
            RecordJson::put(object, "photoURL", account.photoURL->toString(QUrl::FullyEncoded));
        array.push_back(std::move(object));
    }
    const std::string text = array.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::optional<QList<Account>> decode(const QByteArray &json)
{
    const RecordJson::Json parsed = RecordJson::parseBounded(json);
    if (parsed.is_discarded() || !parsed.is_array())
        return std::nullopt;
    QList<Account> accounts;
    accounts.reserve(qsizetype(parsed.size()));
    try {
        for (const RecordJson::Json &object : parsed) {
            Account account;
            account.id = RecordJson::requiredString(object, "id");
            account.email = RecordJson::requiredString(object, "email");
            account.name = RecordJson::requiredString(object, "name");
            if (const auto photo = RecordJson::optionalString(object, "photoURL")) {
                account.photoURL = parsePhotoURL(*photo);
                if (!account.photoURL)
                    return std::nullopt;
            }
            accounts.append(std::move(account));
        }
    } catch (const RecordJson::DecodeError &) {
        return std::nullopt;
    }
    return accounts;
}

}

qsizetype indexOfAccountByEmail(const QList<Account> &accounts, const QString &email)
{
    qsizetype caseBlind = -1;
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const QString &listed = accounts.at(i).email;
        if (listed == email)
            return i;
        if (caseBlind < 0 && listed.compare(email, Qt::CaseInsensitive) == 0)
            caseBlind = i;
    }
    return caseBlind;
}
