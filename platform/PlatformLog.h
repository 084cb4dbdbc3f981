#pragma once

#include <QLoggingCategory>

// The platform library's one logging category ("korrimat.platform").
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
