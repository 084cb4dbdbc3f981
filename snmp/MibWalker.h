#pragma once

#include "platform/ReportChannel.h"
#include "snmp/SnmpSecurity.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QObject;

// Rows a walk of one object lists at most.
constexpr int MIB_MAX_WALK_ROWS = 201;

// One instance a walk found.
struct CMibWalkRow
{
    std::string m_strName;  // the object's name and the instance, "ifDescr.3"
    std::string m_strObjID; // the instance's identifier
    std::string m_strValue;
    int m_nType = 0;
};

// What the browser hears from its walker, always on the browser's own thread.
struct CMibWalkCallbacks
{
    std::function<void(int bInitialized)> fnInitialized;
    std::function<void(int nWalk, const CMibWalkRow &row)> fnRow;
    std::function<void(int nWalk)> fnWalkEnded;
    std::function<void(int nWalk, int bSuccess, const std::string &objId, const std::string &value)>
        fnSetEnded;
};

// The MIB browser's requests, made on a worker thread of its own with its own session: the
// session's set-up (which may look the host's name up), the get-next walk of one object, and
// sets. A new walk replaces the one running, which ends after the request it is waiting for.
// Reports to the browser through its report channel, never under its lock.
class CMibWalker : public std::enable_shared_from_this<CMibWalker>
{
public:
    // The worker starts at once with the session's set-up; it lives until Stop.
    static std::shared_ptr<CMibWalker> Start(QObject *target, CMibWalkCallbacks callbacks,
                                             const std::string &host, const std::string &community,
                                             unsigned long timeout,
                                             const CSnmpSecurity &security = {});
    ~CMibWalker();

    // Starts a walk of the object below objId; returns the walk's number, which its rows
    // carry. Ends the walk that runs.
    int Walk(const std::string &name, const std::string &objId);
    // Ends the walk that runs, if any.
    void CancelWalk();
    int Set(const std::string &objId, const std::string &value, int nType);
    // No call reaches the target after this; the worker ends once its request is answered.
    void Stop();

private:
    struct CJob
    {
        bool m_bSet = false;
        int m_nNumber = 0;
        std::string m_strName;
        std::string m_strObjID;
        std::string m_strValue;
        int m_nType = 0;
    };

    CMibWalker() = default;
    void Run(std::string host, std::string community, unsigned long timeout,
             CSnmpSecurity security);
    void RunWalk(class CSnmpEng &session, const CJob &job);
    void RunSet(class CSnmpEng &session, const CJob &job);
    bool IsCurrentWalk(int nWalk);
    // Runs fn on the target's thread and waits for it; false when the target is gone.
    bool Report(const std::function<void(const CMibWalkCallbacks &)> &fn);

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<CJob> m_jobs;
    CMibWalkCallbacks m_callbacks;
    Platform::CReportChannel<const CMibWalkCallbacks> m_channel;
    int m_nWalk = 0;
    int m_nSet = 0;
    bool m_bStop = false;
};
