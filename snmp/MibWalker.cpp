/*
 * Runs SNMP walks and sets one at a time on a worker thread and hands their results to callbacks
 * through a report channel. Walk and Set queue numbered jobs under m_lock, and Run takes them off
 * in order and gives them to RunWalk or RunSet, which share the one session living on the worker's
 * stack. A walk stays valid while its number equals m_nWalk, so raising that counter is how Walk,
 * CancelWalk and Stop end one that is already running.
 */
#include "snmp/MibWalker.h"

#include "platform/WorkerThread.h"
#include "snmp/SnmpEng.h"

#include <algorithm>
#include <cstring>

namespace {

// Needs a size of at least 1. strncpy leaves no terminator when the text fills the space, so the
// last character is set by hand.
void CopyText(char *target, size_t size, const std::string &text)
{
    std::strncpy(target, text.c_str(), size - 1);
    target[size - 1] = '\0';
}

} // namespace

std::shared_ptr<CMibWalker> CMibWalker::Start(QObject *target, CMibWalkCallbacks callbacks,
                                              const std::string &host, const std::string &community,
                                              unsigned long timeout, const CSnmpSecurity &security)
{
    std::shared_ptr<CMibWalker> walker(new CMibWalker);
    walker->m_callbacks = std::move(callbacks);
    // The channel gets the address of the walker's own copy of the callbacks, so both are in place
    // before the worker can report.
    walker->m_channel.SetTarget(target, &walker->m_callbacks);
    CMibWalker *object = walker.get();
    Platform::StartWorkerThread(walker, [object, host, community, timeout, security] {
        object->Run(host, community, timeout, security);
    });
    return walker;
}

CMibWalker::~CMibWalker() = default;

int CMibWalker::Walk(const std::string &name, const std::string &objId)
{
    std::lock_guard lock(m_lock);
    // Waiting walks are dropped, but waiting sets stay, since each must still be carried out.
    std::erase_if(m_jobs, [](const CJob &job) { return !job.m_bSet; });
    CJob job;
    job.m_nNumber = ++m_nWalk;
    job.m_strName = name;
    job.m_strObjID = objId;
    m_jobs.push_back(std::move(job));
    m_wake.notify_one();
    return m_nWalk;
}

void CMibWalker::CancelWalk()
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_jobs, [](const CJob &job) { return !job.m_bSet; });
    // No job takes this number. If walk 3 runs, cancelling makes the counter 4 and the next Walk
    // returns 5.
    ++m_nWalk;
}

int CMibWalker::Set(const std::string &objId, const std::string &value, int nType)
{
    std::lock_guard lock(m_lock);
    CJob job;
    job.m_bSet = true;
    // Sets count apart from walks, so a set and a walk can carry the same number.
    job.m_nNumber = ++m_nSet;
    job.m_strObjID = objId;
    job.m_strValue = value;
    job.m_nType = nType;
    // A set goes before a walk that waits, so its answer is not held up by a long table.
    auto walk = std::find_if(m_jobs.begin(), m_jobs.end(), [](const CJob &j) { return !j.m_bSet; });
    // Sets keep their order among themselves: with set 1 and walk 4 queued, set 2 goes between
    // them. A walk already running is not interrupted.
    m_jobs.insert(walk, std::move(job));
    m_wake.notify_one();
    return m_nSet;
}

void CMibWalker::Stop()
{
    // Closed before m_lock is taken, so the lock is not held while the channel shuts.
    m_channel.Close();
    std::lock_guard lock(m_lock);
    m_bStop = true;
    m_jobs.clear();
    ++m_nWalk;
    m_wake.notify_one();
}

bool CMibWalker::IsCurrentWalk(int nWalk)
{
    std::lock_guard lock(m_lock);
    return !m_bStop && nWalk == m_nWalk;
}

bool CMibWalker::Report(const std::function<void(const CMibWalkCallbacks &)> &fn)
{
    return m_channel.Deliver(fn);
}

void CMibWalker::Run(std::string host, std::string community, unsigned long timeout,
                     CSnmpSecurity security)
{
    CSnmpEng session;
    // A failed set-up is reported, but the loop still starts and takes jobs.
    const int bInitialized = session.Init(host.c_str(), community.c_str(), timeout);
    if (security.m_nVersion != 0)
        session.SetSecurity(security);
    Report([bInitialized](const CMibWalkCallbacks &callbacks) {
        if (callbacks.fnInitialized)
            callbacks.fnInitialized(bInitialized);
    });
    for (;;) {
        CJob job;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_bStop || !m_jobs.empty(); });
            // Tested before the queue is read, because Stop empties it and front() needs an
            // element.
            if (m_bStop)
                return;
            // The job is moved out so that the lock is free during the network request, and Walk
            // or Stop need not wait for it.
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        if (job.m_bSet)
            RunSet(session, job);
        else
            RunWalk(session, job);
    }
}

void CMibWalker::RunWalk(CSnmpEng &session, const CJob &job)
{
    const std::string &objId = job.m_strObjID;
    char current[SNMP_OID_TEXT_SIZE];
    CopyText(current, sizeof current, objId);
    char value[SNMP_RESULT_TEXT_SIZE];
    std::string previous;
    int nRows = 0;
    while (IsCurrentWalk(job.m_nNumber)) {
        // An answer that repeats the identifier asked for would loop forever; it adds no row and
        // ends the walk here.
        if (previous == current)
            break;
        previous = current;
        int nType = 0;
        // The call overwrites current with the identifier found, which is then the starting point
        // of the next request.
        const int bSuccess = session.GetNextObject(current, value, &nType);
        // Only what lies below the object is one of its instances: "1.3.6.1.2.1.2.2.1.1" must
        // not take in "1.3.6.1.2.1.2.2.1.10.1".
        if (std::strncmp(current, objId.c_str(), objId.size()) != 0 || current[objId.size()] != '.')
            break;
        if (!bSuccess)
            break;
        if (previous != current) {
            CMibWalkRow row;
            // The rest after objId is the instance: "ifDescr" and ".3" give "ifDescr.3".
            row.m_strName = job.m_strName + (current + objId.size());
            row.m_strObjID = current;
            row.m_strValue = value;
            row.m_nType = nType;
            // The request may have taken long, so the number is checked again before a row of a
            // replaced walk is shown.
            if (!IsCurrentWalk(job.m_nNumber))
                return;
            Report([&row, &job](const CMibWalkCallbacks &callbacks) {
                if (callbacks.fnRow)
                    callbacks.fnRow(job.m_nNumber, row);
            });
            if (++nRows >= MIB_MAX_WALK_ROWS)
                break;
        }
    }
    Report([&job](const CMibWalkCallbacks &callbacks) {
        if (callbacks.fnWalkEnded)
            callbacks.fnWalkEnded(job.m_nNumber);
    });
}

void CMibWalker::RunSet(CSnmpEng &session, const CJob &job)
{
    char objId[SNMP_OID_TEXT_SIZE];
    CopyText(objId, sizeof objId, job.m_strObjID);
    char value[SNMP_RESULT_TEXT_SIZE];
    CopyText(value, sizeof value, job.m_strValue);
    int nType = job.m_nType;
    const int bSuccess = session.SetObject(objId, value, &nType);
    // The buffer that carried the value to the agent now holds the answer's text or an error text.
    const std::string answer = value;
    Report([&](const CMibWalkCallbacks &callbacks) {
        if (callbacks.fnSetEnded)
            callbacks.fnSetEnded(job.m_nNumber, bSuccess, job.m_strObjID, answer);
    });
}
