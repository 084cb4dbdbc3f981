#pragma once

#include <QLoggingCategory>

// The monitor library's one logging category ("kastrel.monitor").
Q_DECLARE_LOGGING_CATEGORY(lcMonitor)
