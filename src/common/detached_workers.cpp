#include "common/detached_workers.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace tarnwick {
namespace {

// Never destroyed: workers may still end while the process exits.
struct RunningWorkers {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t count = 0;
};

RunningWorkers& running_workers() {
    static auto* shared = new RunningWorkers;
    return *shared;
}

void count_ended() {
    auto& workers = running_workers();
    const std::lock_guard lock(workers.mutex);
    --workers.count;
    workers.ended.notify_all();
}

}  // namespace

void start_detached_worker(std::function<void()> work) {
    auto& workers = running_workers();
    {
        const std::lock_guard lock(workers.mutex);
        ++workers.count;
    }
    try {
        std::thread([work = std::move(work)]() mutable {
            work();
            // What the work captured goes before the worker counts as ended; the thread keeps
            // only an empty function after that.
            work = nullptr;
            count_ended();
        }).detach();
    } catch (...) {
        count_ended();
        throw;
    }
}

void wait_for_detached_workers() {
    auto& workers = running_workers();
    std::unique_lock lock(workers.mutex);
    workers.ended.wait(lock, [&] { return workers.count == 0; });
}

}  // namespace tarnwick
