#pragma once

#include <QLoggingCategory>

// The app library's one logging category ("kastrel.app").
Q_DECLARE_LOGGING_CATEGORY(lcApp)
