/*
 * Runs queued jobs on a pool of threads that grows on demand, and builds parallel downloads on it.
 * A submitted job waits in a map ordered by ticket until a worker, or the thread asking for that
 * ticket, removes it under the crew's lock and runs it unlocked. A download's job files its result
 * under its ticket in a second map with its own mutex, and wakes the taker.
 */
#include "net/parallel_downloads.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "net/download.hpp"

namespace tarnwick::net {

WorkerCrew::WorkerCrew(std::size_t workers, std::size_t eager)
    : max_workers_(workers), eager_workers_(std::min(workers, eager)) {}

WorkerCrew::~WorkerCrew() {
    stop();
    std::vector<std::jthread> workers;
    {
        std::lock_guard lock(mutex_);
        // The threads are moved out under the lock but joined without it, because a worker needs
        // that lock to leave its loop; stop has already barred new ones.
        workers = std::move(workers_);
    }
    for (auto& worker : workers) worker.request_stop();
    workers.clear();  // joins; a job under way finishes first
}

void WorkerCrew::stop() {
    // Set ahead of the lock, so jobs under way see the stop even while another thread holds the
    // mutex.
    stopping_ = true;
    std::map<Ticket, Job> dropped;  // destroyed unlocked: a job's captures may take locks of their own
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        dropped.swap(queued_);
    }
    job_queued_.notify_all();
}

void WorkerCrew::work(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_workers_;
        job_queued_.wait(lock, stop, [&] { return stopped_ || !queued_.empty(); });
        --idle_workers_;
        if (stopped_ || stop.stop_requested() || queued_.empty()) return;
        const Ticket ticket = queued_.begin()->first;
        Job job = std::move(queued_.begin()->second);
        queued_.erase(queued_.begin());
        lock.unlock();
        job(ticket);
        // Frees what the job captured before the lock is taken again, so no destructor of a
        // capture runs under it.
        job = nullptr;
        lock.lock();
    }
}

WorkerCrew::Ticket WorkerCrew::submit(Job job) {
    Ticket ticket;
    {
        std::lock_guard lock(mutex_);
        ticket = next_ticket_++;
        if (stopped_) return ticket;
        queued_.emplace(ticket, std::move(job));
        add_worker_if_wanted(eager_workers_);
    }
    job_queued_.notify_one();
    return ticket;
}

std::optional<WorkerCrew::Job> WorkerCrew::take_unstarted(Ticket ticket) {
    std::lock_guard lock(mutex_);
    // Workers remove jobs under the same lock, so a job goes either to a worker or to the taker,
    // never to both.
    auto found = queued_.find(ticket);
    if (found == queued_.end()) return std::nullopt;
    Job job = std::move(found->second);
    queued_.erase(found);
    return job;
}

void WorkerCrew::taker_waited() {
    std::lock_guard lock(mutex_);
    add_worker_if_wanted(max_workers_);
}

void WorkerCrew::add_worker_if_wanted(std::size_t limit) {
    // One queued job and one idle worker start no thread; two queued jobs do. With 12 workers and
    // the default eager count, submits stop at 4 threads and waiting takers add the rest one at a
    // time.
    if (stopped_ || queued_.size() <= idle_workers_ || workers_.size() >= limit) return;
    try {
        workers_.emplace_back([this](std::stop_token stop) { work(stop); });
    } catch (const std::system_error&) {
        // Fewer workers; takers run what none started.
    }
}

ParallelDownloads::ParallelDownloads(HttpClient& client, std::size_t workers, DownloadControl control)
    : client_(client), control_(std::move(control)), crew_(workers) {
    // Wraps the caller's own check, which is moved into the lambda first, so a transfer ends when
    // either the crew or the caller stops.
    control_.stop = [this, caller_stop = std::move(control_.stop)] {
        return crew_.stopped() || stop_requested(caller_stop);
    };
}

ParallelDownloads::~ParallelDownloads() {
    // Before the members go: the crew's workers are joined first, and they answer at once.
    crew_.stop();
}

ParallelDownloads::Ticket ParallelDownloads::submit(std::string url, std::filesystem::path destination,
                                                    std::string sha1, std::optional<std::uint64_t> declared_size) {
    return crew_.submit([this, url = std::move(url), destination = std::move(destination), sha1 = std::move(sha1),
                         declared_size](Ticket ticket) {
        auto result = download_to_file(client_, url, destination, sha1, declared_size, control_);
        const std::lock_guard lock(mutex_);
        results_.emplace(ticket, std::move(result));
        job_finished_.notify_all();
    });
}

Result<void> ParallelDownloads::take(Ticket ticket) {
    // Waiting for a worker to reach it would only leave this thread idle meanwhile.
    if (auto job = crew_.take_unstarted(ticket)) (*job)(ticket);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (auto found = results_.find(ticket); found != results_.end()) {
            auto result = std::move(found->second);
            results_.erase(found);
            return result;
        }
        if (job_finished_.wait_for(lock, WorkerCrew::kPatience) == std::cv_status::timeout) {
            // Released so that workers can store results while the crew's own mutex is taken and a
            // thread perhaps started.
            lock.unlock();
            crew_.taker_waited();
            lock.lock();
        }
    }
}

}  // namespace tarnwick::net
