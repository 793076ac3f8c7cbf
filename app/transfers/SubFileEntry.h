#pragma once

#include "uploads/protocol/UploadTask.h"

#include <QString>

#include <optional>

// What one entry of a folder transfer's file list shows: its status icon, the
// trailing status text, the thin bar while it runs with a known total, the size
// line and the error line. Derived from one SubFileProgress and the row's kind.
struct SubFileEntry {
    enum class Icon { ring, spinner, symbol };
    enum class TrailingStyle { none, label, monospaced, running };

    Icon icon = Icon::symbol;
    QString symbol;      // for Icon::symbol
    QString iconColor;   // "#RRGGBB"
    double fraction = 0; // for the ring and the bar
    bool showsBar = false;
    QString trailingText;
    TrailingStyle trailingStyle = TrailingStyle::none;
    QString trailingColor;
    std::optional<QString> sizeLine;
    std::optional<QString> errorLine;
    bool nameDimmed = false;
    QString barAccessibleValue; // "42 por cento"

    static SubFileEntry describe(const SubFileProgress &file, bool isUpload);
    static QString kindColor(bool isUpload);
};
