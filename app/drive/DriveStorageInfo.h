#pragma once

#include <QColor>
#include <QString>

// The Drive storage quota of one account and the three values every view of it
// shows. The fill is `used / limit`, defined only while `limit` is at least 1
// (0 stands for "no limit" and for a limit Drive did not send); it may pass 1.
struct DriveStorageInfo {
    qint64 used = 0;
    qint64 limit = 0;

    // The bar's colouring: from `start` to `end`, either from the top-leading to
    // the bottom-trailing corner (the accent) or from leading to trailing.
    struct Gradient {
        QColor start;
        QColor end;
        bool diagonal = false;
    };

    static inline const QColor accent{QStringLiteral("#9A85FF")};
    static inline const QColor accentDark{QStringLiteral("#4C3CC6")};
    static inline const QColor warning{QStringLiteral("#FFB800")};
    static inline const QColor critical{QStringLiteral("#F24343")};

    // "0%" without a limit; otherwise the fill capped at 1, times 100, cut towards
    // zero ("28%" for 29 of 100, because 0.29 * 100 is just below 29).
    QString percentText() const;
    // Red above 0.9, amber above 0.7 (strictly), the accent otherwise.
    QColor barColor() const;
    Gradient barGradient() const;

private:
    // The fill when there is a limit.
    bool hasLimit() const { return limit >= 1; }
    double fill() const { return double(used) / double(limit); }
};
