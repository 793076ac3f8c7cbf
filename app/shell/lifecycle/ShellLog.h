#pragma once

#include <QLoggingCategory>

// The life of the application: start-up steps, URLs handed over, windows shown
// and the quit flush. Info lines are on by default, debug lines with
// QT_LOGGING_RULES="com.brenvald.KoviRadurevava.lifecycle.debug=true".
Q_DECLARE_LOGGING_CATEGORY(koviShellLog)
