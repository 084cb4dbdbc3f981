#include "history/HistoryMessages.h"

#include <mutex>

Q_LOGGING_CATEGORY(lcHistory, "kastrel.history")

namespace {

std::mutex s_handlerLock;
HistoryMessageHandler s_handler;

} // namespace

HistoryMessageHandler SetHistoryMessageHandler(HistoryMessageHandler handler)
{
    std::lock_guard lock(s_handlerLock);
    HistoryMessageHandler previous = std::move(s_handler);
    s_handler = std::move(handler);
    return previous;
}

void ShowHistoryMessage(const std::string &text)
{
    HistoryMessageHandler handler;
    {
        std::lock_guard lock(s_handlerLock);
        handler = s_handler;
    }
    // Called without the lock: a message box runs an event loop that may report again.
    if (handler)
        handler(text);
    else
        qCWarning(lcHistory, "%s", text.c_str());
}
