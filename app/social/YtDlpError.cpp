/*
 * Gives a failure its text: two kinds have fixed wording, while the other three return the message
 * stored when the error was built.
 */
#include "social/YtDlpError.h"

QString YtDlpError::description() const
{
    switch (kind) {
    case Case::notInstalled:
        return QStringLiteral("Motor de mídia indisponível. Clique em Reparar e tentar de novo.");
    case Case::cancelled:
        return QStringLiteral("cancelled");
    case Case::infoFetchFailed:
    case Case::downloadFailed:
    case Case::launchFailed:
        break;
    }
    return message;
}
