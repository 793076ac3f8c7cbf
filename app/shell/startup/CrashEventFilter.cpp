// The crash reporter's event filter: every event passes here before it is kept.
#include "shell/startup/KoviRadurevavaApp.h"

#include "foundation/HandledErrorReporter.h"

#include <QRegularExpression>

namespace {

// A server that failed (5xx) is not a fault of this program: such events are
// dropped whole.
bool isServerFailure(const CrashException &exception)
{
    if (exception.type != QLatin1String("HTTPClientError") || !exception.value)
        return false;
    static const QRegularExpression statusPattern(QStringLiteral("status code: (\\d{3})"));
    const QRegularExpressionMatch match = statusPattern.match(*exception.value);
    if (!match.hasMatch())
        return false;
    bool ok = false;
    const int status = match.captured(0).right(3).toInt(&ok);
    return ok && status >= 500 && status <= 599;
}

// Scheme and host only: path, port, query and fragment can carry names and tokens.
QString schemeAndHost(const QString &text)
{
    const QUrl url(text);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return text;
    return url.scheme() + QStringLiteral("://") + url.host();
}

}

std::optional<CrashEvent> KoviRadurevavaApp::filterCrashEvent(CrashEvent event)
{
    for (const CrashException &exception : event.exceptions) {
        if (isServerFailure(exception))
            return std::nullopt;
    }

    if (event.user) {
        event.user->email.clear();
        event.user->username.clear();
    }

    if (event.request) {
        event.request->cookies.clear();
        event.request->headers.clear();
        event.request->queryString.clear();
        event.request->fragment.clear();
        event.request->url = schemeAndHost(event.request->url);
    }

    event.extras = HandledErrorReporter::sanitizedExtras(event.extras);

    // Redaction cuts every text to its first 1000 characters as well.
    for (CrashBreadcrumb &breadcrumb : event.breadcrumbs) {
        if (breadcrumb.message)
            breadcrumb.message = HandledErrorReporter::redact(*breadcrumb.message);
        breadcrumb.data.clear();
    }
    for (CrashException &exception : event.exceptions) {
        if (exception.value)
            exception.value = HandledErrorReporter::redact(*exception.value);
    }

    HandledErrorReporter::rememberLastEvent(event.eventId, event.type);
    return event;
}
