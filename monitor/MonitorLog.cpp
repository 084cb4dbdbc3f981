/*
 * Defines the monitor's logging category, with warnings and worse enabled by default.
 */
#include "monitor/MonitorLog.h"

Q_LOGGING_CATEGORY(lcMonitor, "kastrel.monitor", QtWarningMsg)
