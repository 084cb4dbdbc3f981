#include "platform/ReportChannel.h"

#include <QMetaObject>
#include <QThread>

#include <mutex>

namespace Platform {

namespace {

// Taking and dropping the lock orders what came before on one thread before what comes after
// on the other, in terms a race detector sees.
void PassThrough(std::mutex &handoff)
{
    std::lock_guard lock(handoff);
}

} // namespace

void InvokeBlocking(QObject *target, const std::function<void()> &call)
{
    // A blocking queued call to one's own thread would wait for itself.
    if (target->thread() == QThread::currentThread()) {
        call();
        return;
    }
    // Qt's event queue and wait are opaque to a race detector: the lock passed from the worker
    // to the target's thread and back states the order they guarantee.
    std::mutex handoff;
    PassThrough(handoff);
    // Should the target go before the call runs, Qt drops the call and releases the wait.
    QMetaObject::invokeMethod(
        target,
        [&] {
            PassThrough(handoff);
            call();
            PassThrough(handoff);
        },
        Qt::BlockingQueuedConnection);
    PassThrough(handoff);
}

} // namespace Platform
