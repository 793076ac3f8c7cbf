#pragma once

#include <QString>

// The text a folder transfer shows when some of its files failed, with the past
// participle "baixado" or "enviado": "1 arquivo não foi baixado",
// "3 arquivos não foram enviados".
QString failedFilesSummary(qint64 count, const QString &participle);
