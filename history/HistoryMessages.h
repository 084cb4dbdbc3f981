#pragma once

#include <QLoggingCategory>

#include <functional>
#include <string>

// The user-visible messages of the history database and how they are delivered. Whoever
// opens a database hands it the handler (the program's shows a message box); without one the
// messages go to the log.

Q_DECLARE_LOGGING_CATEGORY(lcHistory)

// Opening failed; the engine's (or the copy's) description follows the prefix.
inline constexpr const char HISTORY_OPEN_FAILED[] = "Couldn't open database--Exception: ";
inline constexpr const char HISTORY_OPEN_NO_MEMORY[] =
    "Failed to open database--Memory exception thrown.";

using HistoryMessageHandler = std::function<void(const std::string &)>;

// Delivers one message to handler, or to the log when it is empty. The handler runs on the
// caller's thread.
void ShowHistoryMessage(const HistoryMessageHandler &handler, const std::string &text);
