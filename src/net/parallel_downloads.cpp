#include "net/parallel_downloads.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "net/download.hpp"

namespace tarnwick::net {
namespace {

// Workers started without waiting, and how long the taker waits before it adds one more.
constexpr std::size_t kEagerWorkers = 4;
constexpr std::chrono::milliseconds kPatience{2};

}  // namespace

ParallelDownloads::ParallelDownloads(HttpClient& client, std::size_t workers)
    : client_(client), max_workers_(workers) {}

ParallelDownloads::~ParallelDownloads() {
    std::vector<std::jthread> workers;
    {
        std::lock_guard lock(mutex_);
        workers = std::move(workers_);
    }
    for (auto& worker : workers) worker.request_stop();
    workers.clear();  // joins; a transfer under way finishes first
}

Result<void> ParallelDownloads::run(Job& job) {
    return download_to_file(client_, job.url, job.destination, job.sha1, job.declared_size);
}

void ParallelDownloads::work(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        Job* next = nullptr;
        ++idle_workers_;
        job_queued_.wait(lock, stop, [&] {
            // Jobs start in ticket order, so none before the cursor waits.
            for (auto it = jobs_.lower_bound(next_unstarted_); it != jobs_.end(); ++it) {
                if (!it->second.started) {
                    next = &it->second;
                    next_unstarted_ = it->first + 1;
                    return true;
                }
            }
            return false;
        });
        --idle_workers_;
        if (next == nullptr || stop.stop_requested()) return;
        next->started = true;
        --unstarted_;
        // A job is erased only once finished and taken, so `next` stays valid unlocked.
        lock.unlock();
        auto result = run(*next);
        lock.lock();
        next->result = std::move(result);
        job_finished_.notify_all();
    }
}

ParallelDownloads::Ticket ParallelDownloads::submit(std::string url, std::filesystem::path destination,
                                                    std::string sha1, std::optional<std::uint64_t> declared_size) {
    Ticket ticket;
    {
        std::lock_guard lock(mutex_);
        ticket = next_ticket_++;
        jobs_.emplace(ticket, Job{std::move(url), std::move(destination), std::move(sha1), declared_size, false, std::nullopt});
        ++unstarted_;
        add_worker_if_wanted(std::min(max_workers_, kEagerWorkers));
    }
    job_queued_.notify_one();
    return ticket;
}

void ParallelDownloads::add_worker_if_wanted(std::size_t limit) {
    if (unstarted_ <= idle_workers_ || workers_.size() >= limit) return;
    try {
        workers_.emplace_back([this](std::stop_token stop) { work(stop); });
    } catch (const std::system_error&) {
        // Fewer workers; take() runs what none started.
    }
}

Result<void> ParallelDownloads::take(Ticket ticket) {
    std::unique_lock lock(mutex_);
    const auto found = jobs_.find(ticket);
    if (found == jobs_.end()) return {};
    Job& job = found->second;
    if (!job.started) {
        // Waiting for a worker to reach it would only leave this thread idle meanwhile.
        job.started = true;
        --unstarted_;
        lock.unlock();
        auto result = run(job);
        lock.lock();
        job.result = std::move(result);
    }
    while (!job.result) {
        if (job_finished_.wait_for(lock, kPatience) == std::cv_status::timeout) add_worker_if_wanted(max_workers_);
    }
    auto result = std::move(*job.result);
    jobs_.erase(found);
    return result;
}

}  // namespace tarnwick::net
