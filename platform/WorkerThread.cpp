#include "platform/WorkerThread.h"

#include "platform/PlatformLog.h"

#include <exception>
#include <thread>

namespace Platform {

bool StartWorkerThread(std::shared_ptr<void> holder, std::function<void()> loop)
{
    try {
        std::thread([holder = std::move(holder), loop = std::move(loop)]() mutable {
            loop();
            // The worker is freed here when its owner has let go already.
            loop = nullptr;
            holder.reset();
        }).detach();
    } catch (const std::exception &error) {
        qCWarning(lcPlatform) << "cannot start a worker thread:" << error.what();
        return false;
    }
    return true;
}

} // namespace Platform
