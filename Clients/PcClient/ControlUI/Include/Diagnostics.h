#pragma once

#include <QLoggingCategory>

// Developers' diagnostics of the program's shell and QML logic objects: off
// unless QT_LOGGING_RULES turns "vantorra.diagnostics.debug" on. The system's
// own log lines go to its log files instead.
Q_DECLARE_LOGGING_CATEGORY(lcVantorraDiagnostics)
