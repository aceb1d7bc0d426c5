// Downloads that run on a few worker threads while the caller takes their results in whatever
// order it reports them, so progress and the first failure read exactly as if the files had been
// fetched one after another. Workers start jobs in the order they were queued; a job no worker
// has started yet when it is taken runs on the taking thread. Each worker's request gets its own
// connection of the shared client and keeps it for its next request.
//
// The first few workers start as soon as queued jobs outnumber the idle ones; the rest only while
// the taker has been waiting a while for a transfer with jobs still queued. A slow link or server
// so gets more transfers in flight, while cached files, whose checks are hashing, get no more
// threads than the cores can use. A caller whose every job is a transfer starts them all at once.
//
// `WorkerCrew` is that pool and its growth rule alone, for callers whose jobs are not plain file
// downloads (a modpack's files, whose pieces are reported as they arrive); `ParallelDownloads`
// runs download_to_file on it.
//
// Once the caller is done (it failed, or it was stopped), what it fetched ahead is of no use:
// stopping the crew drops the queued jobs and tells the jobs under way, which look at `stopped`
// at every piece and while they wait for a server, to end where they stand. The caller's answer
// so never waits for a look-ahead transfer that stalls.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/result.hpp"
#include "net/download.hpp"
#include "net/http_client.hpp"

namespace tarnwick::net {

// Transfers at once: enough to keep a high-latency link busy (an answer's wait overlaps eleven
// others) while earlier bodies are hashed and written, and to spread the hashing of cached files
// over the cores. All go to one or two hosts, so this also bounds the connections per host.
inline constexpr std::size_t kDownloadWorkers = 12;
// Workers started without waiting for a taker to ask, where a job may be a cached file's check.
inline constexpr std::size_t kEagerWorkers = 4;

class WorkerCrew {
public:
    using Ticket = std::uint64_t;
    using Job = std::function<void(Ticket ticket)>;  // told its own ticket

    // How long a taker waits for a result before it asks for one more worker.
    static constexpr std::chrono::milliseconds kPatience{2};

    // Runs up to `workers` threads at once, the first `eager` of them as soon as jobs are queued
    // for them; with none, every job runs when it is taken.
    explicit WorkerCrew(std::size_t workers, std::size_t eager = kEagerWorkers);
    // `stop`, then waits for the jobs under way.
    ~WorkerCrew();
    WorkerCrew(const WorkerCrew&) = delete;
    WorkerCrew& operator=(const WorkerCrew&) = delete;

    // Queues a job; tickets count up from 0 in the order of submission.
    Ticket submit(Job job);
    // The job of `ticket` when no worker has started it yet: the taker runs it itself. None when
    // it has started (or the crew stopped).
    std::optional<Job> take_unstarted(Ticket ticket);
    // Told by a taker that waited `kPatience` for a result in vain: one more worker, when queued
    // jobs find none idle.
    void taker_waited();
    // No queued job starts any more (they are dropped); jobs under way are to end at once.
    void stop();
    // Whether `stop` was called: asked by the jobs under way at every piece, without a lock.
    bool stopped() const { return stopping_.load(std::memory_order_relaxed); }

private:
    void work(std::stop_token stop);
    // With the lock held: starts one more worker when a queued job finds none idle.
    void add_worker_if_wanted(std::size_t limit);

    const std::size_t max_workers_;
    const std::size_t eager_workers_;
    std::mutex mutex_;
    std::condition_variable_any job_queued_;  // workers wait here, one woken per job
    std::map<Ticket, Job> queued_;            // jobs no worker has started, in ticket order
    Ticket next_ticket_ = 0;
    std::size_t idle_workers_ = 0;
    bool stopped_ = false;
    std::atomic<bool> stopping_ = false;
    std::vector<std::jthread> workers_;
};

class ParallelDownloads {
public:
    using Ticket = WorkerCrew::Ticket;

    // Runs up to `workers` threads at once; with none, a download runs when it is taken. Every
    // download is bounded and may be stopped as `control` says.
    ParallelDownloads(HttpClient& client, std::size_t workers, DownloadControl control = {});
    // Ends the transfers under way where they stand and waits for them; queued ones that no
    // worker started are dropped.
    ~ParallelDownloads();
    ParallelDownloads(const ParallelDownloads&) = delete;
    ParallelDownloads& operator=(const ParallelDownloads&) = delete;

    // Queues download_to_file(client, url, destination, sha1, declared_size).
    Ticket submit(std::string url, std::filesystem::path destination, std::string sha1,
                  std::optional<std::uint64_t> declared_size = std::nullopt);
    // Waits for that download and answers its result; each ticket is taken once.
    Result<void> take(Ticket ticket);

private:
    HttpClient& client_;
    DownloadControl control_;  // its stop also asks whether the crew stopped
    std::mutex mutex_;
    std::condition_variable job_finished_;  // the taker waits here
    std::map<Ticket, Result<void>> results_;  // a finished download's result until it is taken
    WorkerCrew crew_;  // last: its workers are joined before the results go
};

}  // namespace tarnwick::net
