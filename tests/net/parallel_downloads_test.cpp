#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "net/parallel_downloads.hpp"

namespace net = tarnwick::net;

namespace {

// Jobs that hold their worker until the test lets them go, counting how many run at once.
struct HeldJobs {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = 0;
    bool released = false;

    net::WorkerCrew::Job job() {
        return [this](net::WorkerCrew::Ticket) {
            std::unique_lock lock(mutex);
            ++running;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
        };
    }
    // Whether `count` jobs ran at once within a bound meant only to end a broken run.
    bool reach(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return running >= count; });
    }
    void release() {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

TEST(WorkerCrew, TheEagerWorkersStartWithoutATakerAsking) {
    struct Case {
        std::size_t workers;
        std::size_t eager;
        std::size_t at_once;
    };
    const Case cases[] = {
        {net::kDownloadWorkers, net::kEagerWorkers, net::kEagerWorkers},  // the default
        {net::kDownloadWorkers, net::kDownloadWorkers, net::kDownloadWorkers},  // every job a transfer
        {3, net::kDownloadWorkers, 3},  // never more than the crew's size
    };
    for (const auto& c : cases) {
        HeldJobs held;
        {
            net::WorkerCrew crew(c.workers, c.eager);
            for (std::size_t i = 0; i < 2 * net::kDownloadWorkers; ++i) crew.submit(held.job());
            EXPECT_TRUE(held.reach(c.at_once)) << c.workers << " workers, " << c.eager << " eager: " << held.running;
            held.release();
        }  // joins the workers; the queued jobs that none started are dropped
    }
}

}  // namespace
