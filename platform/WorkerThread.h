#pragma once

#include <functional>
#include <memory>

namespace Platform {

// The one way a worker's thread is started and its worker freed. The loop runs on a thread of
// its own that holds the worker until the loop returns; the owner holds it as long as it
// needs it and lets go after asking it to stop. Whoever lets go last frees the worker: no one
// joins the thread, so the user-interface thread never waits for a worker, and no worker
// frees itself. A worker whose owner keeps no hold is freed by its thread when the loop ends.
// False when no thread could be started; the loop never runs then.
bool StartWorkerThread(std::shared_ptr<void> holder, std::function<void()> loop);

template<typename Worker>
bool StartWorkerThread(const std::shared_ptr<Worker> &worker, void (Worker::*loop)())
{
    Worker *object = worker.get();
    return StartWorkerThread(std::shared_ptr<void>(worker), [object, loop] { (object->*loop)(); });
}

} // namespace Platform
