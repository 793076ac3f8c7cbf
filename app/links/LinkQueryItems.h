#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The query items of a share link, edited one by one while every item that stays
// keeps the exact bytes the user's link had (a rewritten link must still be the
// link its owner shared). Pure; any thread.
namespace LinkQueryItems {

struct Item {
    QString encoded;               // "name=value" as in the link
    QString name;                  // decoded
    std::optional<QString> value;  // decoded; none for an item without "="
};

// The items of the link's query; none for a link without one. Empty pieces
// ("a=1&&b=2") are not items.
QList<Item> of(const QUrl &url);
// An item made of a name and a value, percent-encoded.
Item make(const QString &name, const QString &value);
// The link with these items as its query; no query at all when the list is empty.
QUrl withItems(const QUrl &url, const QList<Item> &items);
// Items whose name, in lower case, is one of `lowerCaseNames`, left out.
QList<Item> without(const QList<Item> &items, const QStringList &lowerCaseNames);

}
