// Downloads that run on a few worker threads while the caller takes their results in whatever
// order it reports them, so progress and the first failure read exactly as if the files had been
// fetched one after another. Workers start jobs in the order they were queued; a job no worker
// has started yet when it is taken runs on the taking thread. Each worker's request gets its own
// connection of the shared client and keeps it for its next request.
//
// The first few workers start as soon as queued jobs outnumber the idle ones; the rest only while
// the taker has been waiting a while for a transfer with jobs still queued. A slow link or server
// so gets more transfers in flight, while cached files, whose checks are hashing, get no more
// threads than the cores can use.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/result.hpp"
#include "net/http_client.hpp"

namespace tarnwick::net {

class ParallelDownloads {
public:
    using Ticket = std::uint64_t;

    // Runs up to `workers` threads at once; with none, a download runs when it is taken.
    ParallelDownloads(HttpClient& client, std::size_t workers);
    // Waits for the transfers under way; queued ones that no worker started are dropped.
    ~ParallelDownloads();
    ParallelDownloads(const ParallelDownloads&) = delete;
    ParallelDownloads& operator=(const ParallelDownloads&) = delete;

    // Queues download_to_file(client, url, destination, sha1, declared_size).
    Ticket submit(std::string url, std::filesystem::path destination, std::string sha1,
                  std::optional<std::uint64_t> declared_size = std::nullopt);
    // Waits for that download and answers its result; each ticket is taken once.
    Result<void> take(Ticket ticket);

private:
    struct Job {
        std::string url;
        std::filesystem::path destination;
        std::string sha1;
        std::optional<std::uint64_t> declared_size;
        bool started = false;
        std::optional<Result<void>> result;
    };
    void work(std::stop_token stop);
    Result<void> run(Job& job);
    // With the lock held: starts one more worker when a queued job finds none idle.
    void add_worker_if_wanted(std::size_t limit);

    HttpClient& client_;
    const std::size_t max_workers_;
    std::mutex mutex_;
    std::condition_variable_any job_queued_;  // workers wait here, one woken per job
    std::condition_variable job_finished_;    // the taker waits here
    std::map<Ticket, Job> jobs_;  // a job stays until it is taken; nodes do not move
    Ticket next_ticket_ = 0;
    Ticket next_unstarted_ = 0;
    std::size_t unstarted_ = 0;
    std::size_t idle_workers_ = 0;
    std::vector<std::jthread> workers_;
};

}  // namespace tarnwick::net
