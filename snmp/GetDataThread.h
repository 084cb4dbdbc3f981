#pragma once

#include "snmp/SnmpEng.h"
#include "snmp/VarnothExport.h"

#include <QPointer>

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QObject;
struct SNMP_REQUEST;

// The window side of the request thread: a window that names itself in a request gets the
// finished request here, on its own thread, while the worker waits for it to return.
class VARNOTH_EXPORT CSnmpResultWindow
{
public:
    virtual ~CSnmpResultWindow();
    // bSuccess 1 when the request succeeded. The request is the worker's copy, valid only
    // during the call.
    virtual void OnSnmpResult(int bSuccess, SNMP_REQUEST *request) = 0;
};

// One queued request, copied into the queue and out of it.
struct VARNOTH_EXPORT SNMP_REQUEST
{
    // Receives the result: a QObject that is also a CSnmpResultWindow. None: no result.
    QPointer<QObject> m_pWindow;
    // SNMP_MSG_GET, SNMP_MSG_GETNEXT or SNMP_MSG_SET; any other kind is dropped unsent.
    int m_nKind = 0;
    std::string m_strCommunity;
    std::string m_strHost;
    unsigned long m_dwTimeout = 1000;
    // Network byte order; SNMP_NO_ADDRESS resolves m_strHost.
    unsigned long m_dwAddress = SNMP_NO_ADDRESS;
    // The dotted identifier; on return the answer's identifier.
    char m_szObjID[SNMP_OID_TEXT_SIZE] = {};
    // For set the value's text; on return the answer's value or error text.
    char m_szValue[SNMP_RESULT_TEXT_SIZE] = {};
    // For set the value's tag; on return the answer's tag.
    int m_nType = 0;
    // Handed back unchanged.
    int m_nUserWord = 0;

    void SetObjID(const char *objId);
    void SetValue(const char *value);
};

// Makes SNMP requests on a worker thread of its own, one queued request at a time, and hands
// each finished request to the window it names. The queue and the four flags are shared with
// the worker under m_lock, which is never held during a request or a result call.
class VARNOTH_EXPORT CGetDataThread
{
public:
    CGetDataThread();
    // Drops the requests still queued.
    ~CGetDataThread();
    CGetDataThread(const CGetDataThread &) = delete;
    CGetDataThread &operator=(const CGetDataThread &) = delete;

    // Starts the worker. m_bAutoDelete must be set before.
    void IniThread();
    int IsCancel();
    // The worker's loop: 1 when it ends.
    int Run();

    std::mutex m_lock;
    // Oldest first; callers append at the tail while holding m_lock.
    std::list<SNMP_REQUEST> m_requests;
    // Set by the owner to end the worker. With m_bAutoDelete 1 the owner must not touch the
    // object after setting it; with 0 it waits for m_bFinished and then deletes the object.
    int m_bStop = 0;
    int m_bFinished = 0;
    int m_bAutoDelete = 1;
    // 1: requests are still made, but no results are handed back.
    int m_bCancel = 0;

protected:
    // The worker's wait between two passes over the queue.
    static constexpr int QUEUE_POLL_MS = 50;
    // The most get-next requests an instance search makes in one column.
    static constexpr int INSTANCE_SEARCH_MAX_STEPS = 10000;

    std::unique_ptr<CSnmpEng> m_pSession;
    std::thread::id m_nThreadId;

private:
    [[gnu::visibility("hidden")]] int Perform(SNMP_REQUEST &request);
    [[gnu::visibility("hidden")]] int FindInstance(SNMP_REQUEST &request);
    [[gnu::visibility("hidden")]] int IsStopRequested();
};
