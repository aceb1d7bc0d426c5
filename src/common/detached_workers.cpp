#include "common/detached_workers.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace tarnwick {
namespace {

// Never destroyed: workers may still end while the process exits.
//
// A worker counts as ended only once its thread has been joined. After its work returns, a thread
// still tears itself down (its thread-local objects and the libraries' per-thread state, such as
// the crypto library's, go only then), and a leak check that ran in between would find what that
// teardown frees. Each finished worker joins the ones that finished before it, so an ended thread
// waits to be joined only until the next worker finishes, and whoever waits for the workers joins
// the rest.
struct RunningWorkers {
    std::mutex mutex;
    std::condition_variable ended;
    std::uint64_t next_id = 0;
    // By id. A worker moves its own entry from one to the other, which allocates nothing: a
    // finishing worker cannot fail.
    std::map<std::uint64_t, std::thread> running;   // started, their work not yet done
    std::map<std::uint64_t, std::thread> finished;  // work done and destroyed, thread not yet joined
};

RunningWorkers& running_workers() {
    static auto* shared = new RunningWorkers;
    return *shared;
}

void join_all(std::map<std::uint64_t, std::thread>& threads) {
    for (auto& [id, thread] : threads) thread.join();
}

// Called on the worker's own thread once its work is gone: it joins the workers finished before
// it, then hands its own thread to the next one to join.
void count_finished(std::uint64_t id) {
    auto& workers = running_workers();
    std::map<std::uint64_t, std::thread> earlier;
    {
        const std::lock_guard lock(workers.mutex);
        earlier.swap(workers.finished);
    }
    join_all(earlier);
    const std::lock_guard lock(workers.mutex);
    workers.finished.insert(workers.running.extract(id));
    workers.ended.notify_all();
}

}  // namespace

void start_detached_worker(std::function<void()> work) {
    auto& workers = running_workers();
    // The worker looks itself up when it finishes, which waits for this lock: its handle is in
    // the table by then.
    const std::lock_guard lock(workers.mutex);
    const auto id = workers.next_id++;
    const auto slot = workers.running.try_emplace(id).first;
    try {
        slot->second = std::thread([id, work = std::move(work)]() mutable {
            work();
            // What the work captured goes before the worker counts as finished; the thread keeps
            // only an empty function after that.
            work = nullptr;
            count_finished(id);
        });
    } catch (...) {
        workers.running.erase(slot);
        throw;
    }
}

void wait_for_detached_workers() {
    auto& workers = running_workers();
    std::map<std::uint64_t, std::thread> finished;
    {
        std::unique_lock lock(workers.mutex);
        workers.ended.wait(lock, [&] { return workers.running.empty(); });
        finished.swap(workers.finished);
    }
    join_all(finished);
}

}  // namespace tarnwick
