#include "net/parallel_downloads.hpp"

#include <system_error>

#include "net/download.hpp"

namespace tarnwick::net {

ParallelDownloads::ParallelDownloads(HttpClient& client, std::size_t workers) : client_(client) {
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            workers_.emplace_back([this](std::stop_token stop) { work(stop); });
        } catch (const std::system_error&) {
            break;  // fewer workers; take() runs what none started
        }
    }
}

ParallelDownloads::~ParallelDownloads() {
    for (auto& worker : workers_) worker.request_stop();
    workers_.clear();  // joins; a transfer under way finishes first
}

Result<void> ParallelDownloads::run(Job& job) {
    return download_to_file(client_, job.url, job.destination, job.sha1, job.declared_size);
}

void ParallelDownloads::work(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        Job* next = nullptr;
        changed_.wait(lock, stop, [&] {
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
        if (next == nullptr || stop.stop_requested()) return;
        next->started = true;
        // A job is erased only once finished and taken, so `next` stays valid unlocked.
        lock.unlock();
        auto result = run(*next);
        lock.lock();
        next->result = std::move(result);
        changed_.notify_all();
    }
}

ParallelDownloads::Ticket ParallelDownloads::submit(std::string url, std::filesystem::path destination,
                                                    std::string sha1, std::optional<std::uint64_t> declared_size) {
    Ticket ticket;
    {
        std::lock_guard lock(mutex_);
        ticket = next_ticket_++;
        jobs_.emplace(ticket, Job{std::move(url), std::move(destination), std::move(sha1), declared_size, false, std::nullopt});
    }
    changed_.notify_all();
    return ticket;
}

Result<void> ParallelDownloads::take(Ticket ticket) {
    std::unique_lock lock(mutex_);
    const auto found = jobs_.find(ticket);
    if (found == jobs_.end()) return {};
    Job& job = found->second;
    if (!job.started && workers_.empty()) {
        job.started = true;
        lock.unlock();
        auto result = run(job);
        lock.lock();
        job.result = std::move(result);
    }
    changed_.wait(lock, [&] { return job.result.has_value(); });
    auto result = std::move(*job.result);
    jobs_.erase(found);
    return result;
}

}  // namespace tarnwick::net
