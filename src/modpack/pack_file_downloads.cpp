#include "modpack/pack_file_downloads.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/text.hpp"
#include "modpack/install_progress.hpp"
#include "modpack/job_control.hpp"
#include "modpack/pack_paths.hpp"
#include "modpack/streamed_download.hpp"
#include "platform/files.hpp"
#include "platform/stale_files.hpp"

namespace tarnwick::modpack {

using instances::PackFile;
using instances::PackManifest;

namespace {

namespace fs = std::filesystem;

// One entry the workers may fetch: it has a download address and a usable path.
struct PlannedFile {
    std::uint64_t index = 0;  // in the pack's file list
    std::string url;
    std::vector<std::string> folders;  // below the instance
    std::string name;
    fs::path target;  // as the texts name it
    std::uint64_t fallback_length = 0;
    std::optional<ExpectedDigest> digest;
    std::string pack_path;
};

// What a worker has done with one planned entry so far.
struct FetchSlot {
    bool finished = false;
    std::uint64_t expected = 1;
    std::vector<std::size_t> pieces;
    std::optional<std::string> error;
    std::optional<platform::PendingFile> file;
};

using Replay = std::function<bool(std::size_t piece, std::uint64_t written, std::uint64_t expected)>;

class AheadFetcher {
public:
    AheadFetcher(net::HttpClient& client, const fs::path& canonical, std::string_view job_id,
                 std::vector<PlannedFile> plan, const PackFileOptions& options)
        : client_(client),
          canonical_(canonical),
          job_id_(job_id),
          plan_(std::move(plan)),
          undeclared_size_limit_(options.undeclared_size_limit),
          slots_(plan_.size()),
          queued_ahead_(std::max<std::size_t>(options.workers, 1) * 4),
          // Every entry is a transfer: all workers start at once instead of waiting to be asked.
          crew_(options.workers, options.workers) {}
    ~AheadFetcher() {
        // Queued entries never start; those under way see the crew stopped at their next piece
        // or while they wait for the server, and end. The crew then joins its workers.
        crew_.stop();
    }
    AheadFetcher(const AheadFetcher&) = delete;
    AheadFetcher& operator=(const AheadFetcher&) = delete;

    // Replays planned entry `position`'s pieces as they arrive and answers its finished file.
    // `replay` returning false stops with "cancelled", and so does a cancel seen while the entry's
    // transfer waits. Positions are taken in order.
    Result<platform::PendingFile> take(std::size_t position, const Replay& replay) {
        queue_up_to(position + queued_ahead_);
        // No worker has reached it: fetched here, its pieces replayed as they arrive.
        if (auto job = crew_.take_unstarted(position)) fetch(position, &replay);
        std::unique_lock lock(mutex_);
        awaited_ = position;
        FetchSlot& slot = slots_[position];
        std::size_t replayed = 0;
        std::uint64_t written = 0;
        for (;;) {
            while (replayed < slot.pieces.size()) {
                const std::size_t piece = slot.pieces[replayed++];
                const std::uint64_t expected = slot.expected;
                lock.unlock();
                written += piece;
                const bool go_on = replay(piece, written, expected);
                lock.lock();
                if (!go_on) return fail(std::string(kCancelledText));
            }
            if (slot.finished) break;
            if (changed_.wait_for(lock, net::WorkerCrew::kPatience) == std::cv_status::timeout) {
                lock.unlock();
                crew_.taker_waited();
                const bool cancelled = is_job_cancelled(job_id_);
                lock.lock();
                // A transfer that stalls must not hold back the answer to a cancel.
                if (cancelled) return fail(std::string(kCancelledText));
            }
        }
        if (slot.error) return fail(*slot.error);
        return std::move(*slot.file);
    }

private:
    // Queues the planned entries before `end` that are not queued yet; each one's ticket is its
    // position.
    void queue_up_to(std::size_t end) {
        for (end = std::min(end, plan_.size()); queued_ < end; ++queued_) {
            crew_.submit([this](net::WorkerCrew::Ticket position) { fetch(position, nullptr); });
        }
    }

    // Whether this install writes into `folder` for the first time: what a killed earlier
    // install of the same pack left there is swept then, once.
    bool first_write_into(const fs::path& folder) {
        const std::lock_guard lock(mutex_);
        return swept_.insert(folder).second;
    }

    bool install_stopped() { return crew_.stopped() || is_job_cancelled(job_id_); }

    // Fetches planned entry `position` into its slot. With `replay` (on the taking thread) the
    // pieces are replayed at once instead of kept for the taker.
    void fetch(std::size_t position, const Replay* replay) {
        const PlannedFile& planned = plan_[position];
        FetchSlot& slot = slots_[position];
        const auto shown = path_text(planned.target);
        auto finish = [&](std::optional<std::string> error, std::optional<platform::PendingFile> file) {
            const std::lock_guard lock(mutex_);
            slot.error = std::move(error);
            slot.file = std::move(file);
            slot.finished = true;
            if (awaited_ == position) changed_.notify_all();
        };
        auto folder = make_folders_within(canonical_, planned.folders);
        if (!folder) {
            return finish(fmt::format("Failed to mkdir {}: {}", path_text(planned.target.parent_path()),
                                      folder.error()),
                          std::nullopt);
        }
        if (first_write_into(*folder)) platform::sweep_stale_temporaries(*folder);
        // The pack index's size, else a fixed limit, bounds the body: a server answering without
        // end must not fill the disk before the digest check could refuse the file.
        net::DownloadSink sink({planned.url, *folder / planned.name, planned.digest,
                                declared_size(planned.fallback_length), platform::Placement::replace,
                                undeclared_size_limit_});
        bool replay_refused = false;
        const DownloadWatch watch{
            [&] { return replay_refused || install_stopped(); },
            [&](std::size_t piece, std::uint64_t written, std::uint64_t expected) {
                if (replay != nullptr) {
                    replay_refused = replay_refused || !(*replay)(piece, written, expected);
                    return;
                }
                const std::lock_guard lock(mutex_);
                slot.expected = expected;
                slot.pieces.push_back(piece);
                if (awaited_ == position) changed_.notify_all();
            },
        };
        auto fetched = stream_download(client_, sink, planned.fallback_length, planned.pack_path,
                                       fmt::format("Failed to open {}", shown), watch);
        if (!fetched) return finish(fetched.error(), std::nullopt);
        // A cancel seen at the last piece: the whole file is there, and is thrown away all the same.
        if (replay_refused) return finish(std::string(kCancelledText), std::nullopt);
        finish(std::nullopt, sink.take_file());
    }

    net::HttpClient& client_;
    const fs::path& canonical_;
    const std::string job_id_;
    const std::vector<PlannedFile> plan_;
    const std::uint64_t undeclared_size_limit_;
    std::mutex mutex_;
    // Told of a change to the slot the install waits for; the others it looks at when it gets there.
    std::condition_variable changed_;
    std::size_t awaited_ = 0;  // the position the install takes next
    std::vector<FetchSlot> slots_;  // one per planned entry; never resized
    const std::size_t queued_ahead_;  // how far ahead of the install entries are queued
    std::size_t queued_ = 0;          // entries queued so far (the taker's thread only)
    std::set<fs::path> swept_;
    net::WorkerCrew crew_;  // last: its workers are joined before the rest goes
};

// What the install needs of an entry before it can fetch it; the refusal in the install's order.
struct EntryPlace {
    std::vector<std::string> folders;
    std::string name;
    fs::path target;
};
Result<EntryPlace> place_of(const PackFile& file, const fs::path& shown) {
    if (file.downloads.empty()) return fail(fmt::format("File {} has no download URL", file.path));
    auto target = resolve_pack_path(shown, file.path);
    if (!target) return fail(target.error());
    auto folders = pack_path_components(file.path);
    if (folders->empty()) {
        return fail(fmt::format("Failed to open {}: {}", path_text(*target),
                                std::make_error_code(std::errc::is_a_directory).message()));
    }
    std::string name = std::move(folders->back());
    folders->pop_back();
    return EntryPlace{std::move(*folders), std::move(name), std::move(*target)};
}

}  // namespace

Result<std::uint64_t> install_pack_files(net::HttpClient& client, const EventSink& app, std::string_view job_id,
                                         const PackManifest& manifest, const fs::path& shown, const fs::path& canonical,
                                         const PackFileOptions& options) {
    // The workers fetch up to the first entry the install would refuse: it ends there anyway.
    std::vector<PlannedFile> plan;
    for (std::uint64_t i = 0; i < manifest.files.size(); ++i) {
        const PackFile& file = manifest.files[i];
        if (is_skipped_on_client(file)) continue;
        auto place = place_of(file, shown);
        if (!place) break;
        plan.push_back(PlannedFile{i, file.downloads.front(), std::move(place->folders), std::move(place->name),
                                   std::move(place->target), file.fileSize, expected_digest(file.hashes), file.path});
    }
    AheadFetcher fetcher(client, canonical, job_id, std::move(plan), options);

    std::uint64_t installed = 0;
    std::size_t position = 0;
    const std::uint64_t count = manifest.files.size();
    for (std::uint64_t i = 0; i < count; ++i) {
        const PackFile& file = manifest.files[i];
        if (is_job_cancelled(job_id)) return fail(std::string(kCancelledText));
        if (is_skipped_on_client(file)) continue;
        auto place = place_of(file, shown);
        if (!place) return fail(place.error());
        const Replay replay = [&](std::size_t, std::uint64_t written, std::uint64_t expected) {
            if (is_job_cancelled(job_id)) return false;
            const float share = std::min(static_cast<float>(written) / static_cast<float>(expected), 1.0f);
            const float combined = (share + static_cast<float>(i)) /
                                   static_cast<float>(std::max<std::uint64_t>(count, 1));
            emit_install_progress(app, job_id, DownloadingFiles{i + 1, count, file.path, combined});
            return true;
        };
        auto fetched = fetcher.take(position++, replay);
        if (!fetched) return fail(fetched.error());
        if (auto placed = fetched->commit(); !placed) {
            return fail(fmt::format("Failed to open {}: {}", path_text(place->target), placed.error()));
        }
        ++installed;
    }
    return installed;
}

}  // namespace tarnwick::modpack
