#include "shell/services/NullServices.h"

#include "shell/lifecycle/ShellLog.h"

QCoro::Task<> NullUrlIntake::handleOpenURL(QUrl url)
{
    qCInfo(koviShellLog, "URL received: %s://%s", qUtf8Printable(url.scheme()), qUtf8Printable(url.host()));
    co_return;
}
