#pragma once

#include "transfers/AnyTransferRow.h"

#include <QString>

// What the row view derives from an AnyTransferRow: which second line it shows,
// its error summary, the icon tile, the progress bar, the trailing area and the
// accessibility texts. Pure functions, so every rule of the row is tested here
// and the view only binds.
namespace TransferRowPresentation {

enum class SecondLine { none, enumerating, error, paused, detail };
enum class Trailing { errorActions, actionsMenu, badgeOnly };

int failedSubFileCount(const AnyTransferRow &row);
bool hasDetails(const AnyTransferRow &row);
SecondLine secondLine(const AnyTransferRow &row);
// "2 arquivos com erro - <message>", or the message alone.
QString errorSummaryText(const AnyTransferRow &row);
Trailing trailing(const AnyTransferRow &row);

QString kindColor(const AnyTransferRow &row);
QString tileSymbol(const AnyTransferRow &row);
QString tileSymbolColor(const AnyTransferRow &row);

bool showsProgressBar(const AnyTransferRow &row);
// At least 0.01, so that a started transfer always shows a sliver.
double progressBarValue(const AnyTransferRow &row);
QString progressAccessibleValue(const AnyTransferRow &row);

// The pause/resume button's kind ("folder", "upload", "download") and whether
// the resume button is busy (the previous run is still winding down).
QString pauseResumeKind(const AnyTransferRow &row);
bool isResumeBusy(const AnyTransferRow &row);

QString accessibleName(const AnyTransferRow &row);
QString accessibleStatus(const AnyTransferRow &row);

}
