/*
 * Applies the shared text redaction with its extent set to secrets.
 */
#include "transfers/ReportSecretScrubber.h"

#include "foundation/TextRedaction.h"

QString scrubReportSecrets(const QString &text)
{
    return TextRedaction::apply(text, RedactionExtent::secrets);
}
