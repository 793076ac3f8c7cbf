#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// One Google account the user signed in with. Its identity is `id`, the e-mail
// address exactly as Google's user-info reply gave it; nothing in the system
// lowercases or otherwise normalises it. Two records are the same account exactly
// when their ids are equal (case-sensitive); the other fields take no part.
struct Account
{
    QString id;
    QString email;
    QString name;                  // empty when Google gave none
    std::optional<QUrl> photoURL;  // present only when Google's picture parsed as a URL

    bool operator==(const Account &other) const { return id == other.id; }

    // What views bind: "id", "email", "name" and "photoURL" (empty text without a photo).
    QVariantMap toVariantMap() const;
};

// The stored form of the account list (`kovi.accounts`): a UTF-8 JSON array of
// objects with "id", "email", "name" (required texts) and "photoURL" (written only
// when present). One unreadable record makes the whole list unreadable, a photo
// that is not a parsable URL included; keys other than these four are ignored.
namespace AccountListJson {

QByteArray encode(const QList<Account> &accounts);
std::optional<QList<Account>> decode(const QByteArray &json);

// A picture address as the account keeps it: nothing unless the text parses as a URL.
std::optional<QUrl> parsePhotoURL(const QString &text);

}

// The account a caller means by `email` (the lookup of every operation that
// receives an e-mail from a caller): the one whose e-mail is exactly `email`, else
// the first that equals it ignoring letter case; -1 when none. Google may list
// two accounts whose addresses differ only in case, and each keeps its own.
qsizetype indexOfAccountByEmail(const QList<Account> &accounts, const QString &email);
