/*
 * Messages without a handler become log warnings, printed through "%s" so percent signs stay
 * literal.
 */
#include "history/HistoryMessages.h"

Q_LOGGING_CATEGORY(lcHistory, "kastrel.history")

void ShowHistoryMessage(const HistoryMessageHandler &handler, const std::string &text)
{
    if (handler)
        handler(text);
    else
        qCWarning(lcHistory, "%s", text.c_str());
}
