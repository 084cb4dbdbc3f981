/*
 * Turns the stored and current up flags of a service into texts and history words. A change exists
 * only while m_bIsUp and m_bWasUp disagree; both query methods read that pair and neither updates
 * it, so repeated calls give the same answer until the caller moves the flags on.
 */
#include "monitor/ServiceEntry.h"

#include <ctime>

namespace {

// The template's two %s in turn: no printf, so a '%' in a name stays a '%'.
void AppendFormatted(std::string &out, std::string_view format, const std::string &first,
                     const std::string &second)
{
    const std::string *args[2] = {&first, &second};
    int next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        // Only the template is scanned, so a "%s" inside an inserted name is copied as it stands;
        // so is a third "%s" in the template.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next < 2) {
            out += *args[next++];
            ++i;
        } else {
            out += format[i];
        }
    }
}

} // namespace

CServiceEntry::CServiceEntry()
    : m_timeChanged(static_cast<time32>(std::time(nullptr)))
{}

CServiceEntry::~CServiceEntry() = default;

void CServiceEntry::Serialize(Platform::CArchive &ar)
{
    if (ar.IsStoring()) {
        ar << m_strLastUp << m_bWasUp << m_nPort << m_strName << m_timeChanged << m_nNotifyCondition
           << m_nNotifyMethods;
    } else {
        // The read order must mirror the write order above.
        ar >> m_strLastUp >> m_bWasUp >> m_nPort >> m_strName >> m_timeChanged >>
            m_nNotifyCondition >> m_nNotifyMethods;
        // Until a test sets it, a loaded entry with m_bWasUp set reads as having just gone down.
        m_bIsUp = false;
    }
}

int CServiceEntry::GetNotifyText(std::string &out, const std::string &hostName, int method) const
{
    // The log window hears of every change, whatever the service's methods say.
    if (!(m_nNotifyMethods & method) && method != NOTIFY_LOG)
        return 0;
    if (!m_bIsUp && m_bWasUp &&
        (m_nNotifyCondition == NOTIFY_DOWN || m_nNotifyCondition == NOTIFY_BOTH)) {
        AppendFormatted(out, SERVICE_DOWN_TEXT, m_strName, hostName);
        return 1;
    }
    if (m_bIsUp && !m_bWasUp &&
        (m_nNotifyCondition == NOTIFY_UP || m_nNotifyCondition == NOTIFY_BOTH)) {
        AppendFormatted(out, SERVICE_UP_TEXT, m_strName, hostName);
        return 1;
    }
    return 0;
}

int CServiceEntry::GetStateChange(CEventRecord &record) const
{
    const char *word;
    if (!m_bIsUp && m_bWasUp)
        word = "Down";
    else if (m_bIsUp && !m_bWasUp)
        word = "Up";
    else
        return 0;
    record.strStatus = word;
    record.strSubject = m_strName.substr(0, CEventRecord::SUBJECT_ROOM - 1);
    return 1;
}
