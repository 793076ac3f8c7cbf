#pragma once

#include <QList>
#include <QString>

#include <optional>

class UserDefaults;

// The steps of the "Primeiros passos" checklist. The checklist keeps no progress
// of its own: a step is done when the stored flag of the place where it really
// happens says so (the folder setting, the first download, the transfers visit,
// the extension's invitation), so progress outlives the application and any
// part of it may tick a step. Pure reads of the given store; main thread.
enum class QuickStartStep { chooseFolder, firstDownload, openTransfers, chromeExtension };

namespace QuickStartSteps {

// The raw text is the case name; any other text (a capital first letter too)
// gives no step.
QString rawValue(QuickStartStep step);
std::optional<QuickStartStep> fromRawValue(const QString &raw);

QString title(QuickStartStep step);
// Shown while the step is not done.
QString description(QuickStartStep step);

// The three steps every user is asked to do, then the browser extension when
// the build carries a store page for it.
QList<QuickStartStep> steps(bool includeBrowserExtension);
// Whether the extension step counts towards progress: it never does.
bool isCounted(QuickStartStep step);
bool isDone(QuickStartStep step, const UserDefaults &defaults);

// Whether the checklist is shown: not once the user has closed it, and not once
// the three counted steps are done; the extension step never keeps it up.
bool shouldShowPanel(const UserDefaults &defaults);

}
