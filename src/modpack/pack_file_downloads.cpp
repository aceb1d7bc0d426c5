#include "modpack/pack_file_downloads.hpp"

#include <algorithm>
#include <atomic>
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
    AheadFetcher(net::HttpClient& client, const fs::path& canonical, std::vector<PlannedFile> plan, std::size_t workers)
        : client_(client), canonical_(canonical), plan_(std::move(plan)), slots_(plan_.size()),
          window_(std::max<std::size_t>(workers, 1) * 2) {
        const std::size_t count = std::min(std::max<std::size_t>(workers, 1), plan_.size());
        for (std::size_t i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
    }
    ~AheadFetcher() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        workers_.clear();  // joins; transfers under way stop at their next piece
    }
    AheadFetcher(const AheadFetcher&) = delete;
    AheadFetcher& operator=(const AheadFetcher&) = delete;

    // Replays planned entry `position`'s pieces as they arrive and answers its finished file.
    // `replay` returning false stops with "cancelled". Positions are taken in order.
    Result<platform::PendingFile> take(std::size_t position, const Replay& replay) {
        std::unique_lock lock(mutex_);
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
            changed_.wait(lock);
        }
        taken_ = position + 1;
        changed_.notify_all();
        if (slot.error) return fail(*slot.error);
        return std::move(*slot.file);
    }

private:
    // Whether this install writes into `folder` for the first time: what a killed earlier
    // install of the same pack left there is swept then, once.
    bool first_write_into(const fs::path& folder) {
        const std::lock_guard lock(mutex_);
        return swept_.insert(folder).second;
    }

    void work() {
        for (;;) {
            std::size_t position = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || next_ >= plan_.size() || next_ < taken_ + window_; });
                if (stopping_ || next_ >= plan_.size()) return;
                position = next_++;
            }
            fetch(position);
        }
    }

    void fetch(std::size_t position) {
        const PlannedFile& planned = plan_[position];
        FetchSlot& slot = slots_[position];
        const auto shown = path_text(planned.target);
        auto finish = [&](std::optional<std::string> error, std::optional<platform::PendingFile> file) {
            const std::lock_guard lock(mutex_);
            slot.error = std::move(error);
            slot.file = std::move(file);
            slot.finished = true;
            changed_.notify_all();
        };
        auto folder = make_folders_within(canonical_, planned.folders);
        if (!folder) {
            return finish(fmt::format("Failed to mkdir {}: {}", path_text(planned.target.parent_path()), folder.error()),
                          std::nullopt);
        }
        if (first_write_into(*folder)) platform::sweep_stale_temporaries(*folder);
        // The pack index's size, where it gives one, bounds the body: a server answering
        // without end must not fill the disk before the digest check could refuse the file.
        const auto declared = planned.fallback_length ? std::optional(planned.fallback_length) : std::nullopt;
        net::DownloadSink sink({planned.url, *folder / planned.name, planned.digest, declared,
                                platform::Placement::replace});
        const DownloadWatch watch{
            [&] {
                const std::lock_guard lock(mutex_);
                return stopping_;
            },
            [&](std::size_t piece, std::uint64_t, std::uint64_t expected) {
                const std::lock_guard lock(mutex_);
                slot.expected = expected;
                slot.pieces.push_back(piece);
                changed_.notify_all();
            },
        };
        auto fetched = stream_download(client_, sink, planned.fallback_length, planned.pack_path,
                                       fmt::format("Failed to open {}", shown), watch);
        if (!fetched) return finish(fetched.error(), std::nullopt);
        finish(std::nullopt, sink.take_file());
    }

    net::HttpClient& client_;
    const fs::path& canonical_;
    const std::vector<PlannedFile> plan_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FetchSlot> slots_;  // one per planned entry; never resized
    const std::size_t window_;      // how far ahead of the install the workers may start
    std::size_t next_ = 0;
    std::size_t taken_ = 0;
    bool stopping_ = false;
    std::set<fs::path> swept_;
    std::vector<std::jthread> workers_;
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

Result<std::uint64_t> install_pack_files(net::HttpClient& client, const AppHandle& app, std::string_view job_id,
                                         const PackManifest& manifest, const fs::path& shown, const fs::path& canonical,
                                         std::size_t workers) {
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
    AheadFetcher fetcher(client, canonical, std::move(plan), workers);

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
            const float combined = (share + static_cast<float>(i)) / static_cast<float>(std::max<std::uint64_t>(count, 1));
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
