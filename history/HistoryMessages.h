#pragma once

#include <QLoggingCategory>

#include <functional>
#include <string>

// The user-visible messages of the history database and the one place they are delivered.
// The GUI installs a handler that shows a message box; without one they go to the log.

Q_DECLARE_LOGGING_CATEGORY(lcHistory)

// Opening failed; the engine's (or the copy's) description follows the prefix.
inline constexpr const char HISTORY_OPEN_FAILED[] = "Couldn't open database--Exception: ";
inline constexpr const char HISTORY_OPEN_NO_MEMORY[] =
    "Failed to open database--Memory exception thrown.";

using HistoryMessageHandler = std::function<void(const std::string &)>;

// Installs the handler and returns the one it replaces. An empty handler restores the log.
HistoryMessageHandler SetHistoryMessageHandler(HistoryMessageHandler handler);

// Delivers one message to the installed handler (any thread; the handler runs on the caller's).
void ShowHistoryMessage(const std::string &text);
