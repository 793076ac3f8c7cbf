/*
 * Splits a link's query into items and joins items back into a query. Each item carries its
 * encoded text beside the decoded name and value: callers match on the decoded form, while
 * rebuilding uses the encoded one, so untouched items are not re-encoded.
 */
#include "links/LinkQueryItems.h"

#include <QStringList>

namespace LinkQueryItems {

QList<Item> of(const QUrl &url)
{
    QList<Item> items;
    if (!url.hasQuery())
        return items;
    for (const QString &piece : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        Item item;
        item.encoded = piece;
        // The first "=" separates name and value: "k=a=b" has the name "k" and the value "a=b".
        // "k=" has an empty value, "k" has none.
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        const QString rawName = equals < 0 ? piece : piece.left(equals);
        item.name = QUrl::fromPercentEncoding(rawName.toUtf8());
        if (equals >= 0)
            item.value = QUrl::fromPercentEncoding(piece.mid(equals + 1).toUtf8());
        items.append(item);
    }
    return items;
}

Item make(const QString &name, const QString &value)
{
    Item item;
    item.name = name;
    item.value = value;
    // Encoding both parts keeps a "&" or "=" inside them from splitting the item: the value "a&b"
    // becomes "a%26b".
    item.encoded = QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=')
        + QString::fromLatin1(QUrl::toPercentEncoding(value));
    return item;
}

QUrl withItems(const QUrl &url, const QList<Item> &items)
{
    QUrl result = url;
    if (items.isEmpty()) {
        // A null string removes the query together with its "?".
        result.setQuery(QString());
        return result;
    }
    QStringList pieces;
    pieces.reserve(items.size());
    for (const Item &item : items)
        pieces.append(item.encoded);
    result.setQuery(pieces.join(QLatin1Char('&')), QUrl::StrictMode);
    return result;
}

QList<Item> without(const QList<Item> &items, const QStringList &lowerCaseNames)
{
    QList<Item> kept;
    for (const Item &item : items) {
        if (!lowerCaseNames.contains(item.name.toLower()))
            kept.append(item);
    }
    return kept;
}

}
