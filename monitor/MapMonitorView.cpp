#include "monitor/MapMonitorView.h"

#include "monitor/MailSender.h"

void IMapNotifier::MailText(const std::string &text)
{
    // The sender frees itself when its mail is done; a failed start has freed it already.
    (new CMailSender)->Start(text);
}
