/*
 * Defines a logging category whose debug and info messages are off by default.
 */
#include "Diagnostics.h"

Q_LOGGING_CATEGORY(lcVantorraDiagnostics, "vantorra.diagnostics", QtWarningMsg)
