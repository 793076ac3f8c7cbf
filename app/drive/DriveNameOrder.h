#pragma once

#include "drive/DriveFile.h"

#include <QCollatorSortKey>
#include <QList>

// The folders-first name order of the sidebar favourites: folders before files,
// then names as a file manager compares them (Brazilian Portuguese collation,
// letter case ignored, digits compared by their numeric value, so "relatório 2"
// comes before "Relatório 10").
namespace DriveNameOrder {

bool lessThan(const DriveFile &a, const DriveFile &b);
void sort(QList<DriveFile> &files);

// The same comparison of two texts (negative, zero or positive), and its sort key
// for ordering many texts at once. Any thread (each has its own collator).
int compareNames(const QString &a, const QString &b);
QCollatorSortKey sortKey(const QString &text);

}
