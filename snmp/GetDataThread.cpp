#include "snmp/GetDataThread.h"

#include "platform/ReportChannel.h"
#include "platform/WorkerThread.h"
#include "snmp/AsnTags.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// Null counts as empty text. strncpy leaves the target unterminated when the text has size - 1
// characters or more, hence the explicit zero; size must be at least 1.
void CopyText(char *target, size_t size, const char *text)
{
    std::strncpy(target, text ? text : "", size - 1);
    target[size - 1] = '\0';
}

// The answer lies below the column: the column's identifier, a dot and more.
bool IsBelow(const char *objId, const std::string &column)
{
    // The dot check keeps neighbours out: "1.3.20" starts with "1.3.2" but has a '0' where the dot
    // must be.
    return std::strncmp(objId, column.c_str(), column.size()) == 0 && objId[column.size()] == '.';
}

// Whether the dotted identifier after lies beyond before in the agent's order, arc by arc
// as numbers. A walk only ever moves forward; an answer that does not has nowhere to go.
bool IsBeyond(const char *after, const char *before)
{
    while (*after && *before) {
        char *afterEnd = nullptr;
        char *beforeEnd = nullptr;
        const unsigned long a = std::strtoul(after, &afterEnd, 10);
        const unsigned long b = std::strtoul(before, &beforeEnd, 10);
        if (afterEnd == after || beforeEnd == before)
            return std::strcmp(after, before) > 0;
        if (a != b)
            return a > b;
        after = *afterEnd == '.' ? afterEnd + 1 : afterEnd;
        before = *beforeEnd == '.' ? beforeEnd + 1 : beforeEnd;
    }
    // Equal so far: the longer one lies beyond.
    return *after != '\0' && *before == '\0';
}

} // namespace

CSnmpResultWindow::~CSnmpResultWindow() = default;

void SNMP_REQUEST::SetObjID(const char *objId)
{
    CopyText(m_szObjID, sizeof m_szObjID, objId);
}

void SNMP_REQUEST::SetValue(const char *value)
{
    CopyText(m_szValue, sizeof m_szValue, value);
}

CGetDataThread::CGetDataThread() = default;

CGetDataThread::~CGetDataThread() = default;

void CGetDataThread::IniThread()
{
    m_pSession = std::make_unique<CSnmpEng>();
    // With auto-delete the worker's thread is the object's only holder and frees it when the
    // loop ends; otherwise the owner frees it after m_bFinished. Read once, before the thread
    // runs: an owner may free the object the moment m_bFinished is set.
    const bool autoDelete = m_bAutoDelete != 0;
    std::shared_ptr<CGetDataThread> holder(this, [autoDelete](CGetDataThread *thread) {
        if (autoDelete)
            delete thread;
    });
    Platform::StartWorkerThread(holder, [this] {
        m_nThreadId = std::this_thread::get_id();
        Run();
    });
}

// Takes m_lock itself, so a caller must not already hold it.
int CGetDataThread::IsCancel()
{
    std::lock_guard lock(m_lock);
    return m_bCancel;
}

int CGetDataThread::IsStopRequested()
{
    std::lock_guard lock(m_lock);
    return m_bStop;
}

int CGetDataThread::Run()
{
    for (;;) {
        SNMP_REQUEST request;
        bool bTaken = false;
        int bStop = 0;
        {
            std::lock_guard lock(m_lock);
            if (!m_requests.empty()) {
                request = m_requests.front();
                m_requests.pop_front();
                bTaken = true;
            }
            bStop = m_bStop;
        }
        if (bTaken)
            Perform(request);
        std::this_thread::sleep_for(std::chrono::milliseconds(QUEUE_POLL_MS));
        if (bStop) {
            if (!m_bAutoDelete) {
                std::lock_guard lock(m_lock);
                m_bFinished = 1;
            }
            // With auto-delete the thread frees the object once this returns.
            return 1;
        }
    }
}

int CGetDataThread::Perform(SNMP_REQUEST &request)
{
    if (request.m_nKind != SNMP_MSG_GET && request.m_nKind != SNMP_MSG_GETNEXT &&
        request.m_nKind != SNMP_MSG_SET)
        return 0;
    m_pSession->Init(request.m_dwAddress, request.m_strHost.c_str(), request.m_strCommunity.c_str(),
                     request.m_dwTimeout);
    int bSuccess = 0;
    switch (request.m_nKind) {
    case SNMP_MSG_GETNEXT:
        bSuccess =
            m_pSession->GetNextObject(request.m_szObjID, request.m_szValue, &request.m_nType);
        break;
    case SNMP_MSG_SET:
        bSuccess = m_pSession->SetObject(request.m_szObjID, request.m_szValue, &request.m_nType);
        break;
    default: {
        char objId[SNMP_OID_TEXT_SIZE];
        std::memcpy(objId, request.m_szObjID, sizeof objId);
        bSuccess = m_pSession->GetObject(request.m_szObjID, request.m_szValue, &request.m_nType);
        if (!bSuccess) {
            std::memcpy(request.m_szObjID, objId, sizeof objId);
            bSuccess = FindInstance(request);
        }
        break;
    }
    }

    QObject *window = request.m_pWindow.data();
    if (window && !IsCancel()) {
        if (bSuccess)
            request.m_dwAddress = m_pSession->GetAddress();
        // Should the window go before the call runs, the call is dropped with it and the
        // worker goes on: a window that is gone is never called. The cast runs on the
        // window's thread, where the window cannot go meanwhile.
        Platform::CReportChannel<QObject> channel(window, window);
        channel.Deliver([bSuccess, &request](QObject &target) {
            if (auto *receiver = dynamic_cast<CSnmpResultWindow *>(&target))
                receiver->OnSnmpResult(bSuccess, &request);
        });
    }
    return bSuccess;
}

int CGetDataThread::FindInstance(SNMP_REQUEST &request)
{
    // Instances whose last arc is 128 or more are looked for in their column.
    const char *lastDot = std::strrchr(request.m_szObjID, '.');
    if (!lastDot || lastDot[1] == '\0')
        return 0;
    char *end = nullptr;
    const unsigned long arc = std::strtoul(lastDot + 1, &end, 10);
    if (*end != '\0' || arc <= 127)
        return 0;
    const std::string column(request.m_szObjID, size_t(lastDot - request.m_szObjID));

    char current[SNMP_OID_TEXT_SIZE];
    CopyText(current, sizeof current, column.c_str());
    std::string previous = column;
    char value[SNMP_RESULT_TEXT_SIZE];
    int nType = 0;
    // An agent that answers in a circle, or a column without end, never ends a walk by
    // itself: the owner's stop, the step bound and the order of the answers do.
    for (int step = 0; step < INSTANCE_SEARCH_MAX_STEPS; ++step) {
        if (IsStopRequested())
            return 0;
        if (!m_pSession->GetNextObject(current, value, &nType))
            return 0;
        if (!IsBeyond(current, previous.c_str()) || !IsBelow(current, column))
            return 0;
        // Only a single arc after the column names an instance of it.
        if (std::strchr(current + column.size() + 1, '.'))
            return 0;
        if (std::strcmp(current, request.m_szObjID) == 0) {
            request.SetValue(value);
            request.m_nType = nType;
            return 1;
        }
        previous = current;
    }
    return 0;
}
