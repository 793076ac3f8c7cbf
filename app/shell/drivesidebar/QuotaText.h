#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The storage quota as the Drive sidebar writes it: byte counts in MB, GB or TB
// only (decimal units, Brazilian digits, MB with one decimal, GB and TB with
// two, trailing zeros dropped), an unlimited quota as "Ilimitado", and the
// filled share of the bar.
namespace QuotaText {

QString bytes(qint64 count);
// "Ilimitado" when the limit is below 1.
QString limit(qint64 limitBytes);
// Between 0 and 1; 0 without a limit.
double fraction(qint64 usedBytes, qint64 limitBytes);

}

class QuotaTextFormatter : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(QuotaText)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString bytes(qint64 count) const { return QuotaText::bytes(count); }
    Q_INVOKABLE QString limit(qint64 limitBytes) const { return QuotaText::limit(limitBytes); }
    Q_INVOKABLE double fraction(qint64 usedBytes, qint64 limitBytes) const
    {
        return QuotaText::fraction(usedBytes, limitBytes);
    }
};
