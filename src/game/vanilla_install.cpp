#include "game/vanilla_install.hpp"

#include <deque>

#include <fmt/format.h>

#include "common/digest.hpp"
#include "common/folders.hpp"
#include "common/text.hpp"
#include "game/asset_cache.hpp"
#include "game/asset_objects.hpp"
#include "game/cache_paths.hpp"
#include "game/manifest.hpp"
#include "game/natives.hpp"
#include "json/read.hpp"
#include "net/download.hpp"
#include "net/fetch.hpp"
#include "net/parallel_downloads.hpp"
#include "platform/files.hpp"

namespace tarnwick::game {
namespace {

namespace fs = std::filesystem;
using net::ParallelDownloads;
using Ticket = ParallelDownloads::Ticket;

// The version description and the asset index read back from the cache: the same bound as any
// answer the launcher keeps in memory, far above the real ones.
constexpr std::size_t kCachedDocumentLimit = net::kMaxAnswerBytes;

using net::kDownloadWorkers;
// Missing asset objects queued ahead of the one being reported: enough to keep every worker busy,
// few enough that the queue's memory does not grow with the index.
constexpr std::size_t kObjectsQueuedAhead = 8 * kDownloadWorkers;

// The version's own folder in the cache.
struct VersionFolder {
    fs::path dir;
    // "<id>.json" and "<id>.jar", named after the folder's last component should the id hold separators.
    std::string file_stem;
};

// A selected library on its way into the plan.
struct LibraryDownload {
    std::string relative;  // as the metadata spells it: the progress detail
    fs::path destination;
    bool native = false;
    std::optional<Ticket> ticket;
    std::optional<std::string> refused;  // its path or address was refused
    bool refused_before_announcing = false;
};

// The libraries that apply to the system, queued in description order up to the first refused
// one. Their folder's failure and the refusal are held back to their place in the reports.
struct QueuedLibraries {
    Result<void> folder_made;
    std::vector<LibraryDownload> items;
    std::uint64_t count = 0;  // every library that applies: the reports' total
};

// The asset index, queued with the first downloads and read (its objects looked up in the cache)
// while the libraries are fetched; then the missing objects, queued a bounded number at a time.
// The index's failure is held back until the index is announced.
struct QueuedAssets {
    explicit QueuedAssets(fs::path objects_dir) : cache(std::move(objects_dir)) {}

    AssetCache cache;  // reading its folders from the start
    fs::path index_path;
    std::optional<Ticket> index_ticket;
    std::string index_failure;
    std::size_t next_to_queue = 0;  // in cache.objects()
    std::deque<Ticket> queued;      // missing objects queued and not yet taken, in index order
};

// One installation's working values and its steps, in the order `run` takes them.
struct Installer {
    net::HttpClient& client;
    const Settings& settings;
    const InstallProgress& report;
    const VanillaInstallOptions& options;

    void progress(std::string_view phase, std::uint64_t current, std::uint64_t total, std::string_view detail) const {
        if (report) report(phase, current, total, detail);
    }

    Result<LaunchPlan> run(std::string_view version_id);

    // The version's entry in the manifest, fetched on every call.
    Result<ManifestVersionEntry> find_version(std::string_view version_id) {
        progress("manifest", 0, 1, "Fetching version manifest");
        auto body = net::fetch_body(client, version_manifest_url(settings),
                                    {"version manifest request", "version manifest http", "parse version manifest"},
                                    options.downloads.stop);
        if (!body) return fail(body.error());
        auto manifest = json::decode_response_body<VersionManifest>(*body);
        if (!manifest) return fail(fmt::format("parse version manifest: {}", manifest.error()));
        const auto* entry = find_manifest_version(*manifest, version_id);
        if (entry == nullptr) return fail(fmt::format("Minecraft version {} not found in Mojang manifest", version_id));
        return *entry;
    }

    Result<VersionFolder> make_version_folder(const ManifestVersionEntry& entry, const fs::path& data_dir) {
        auto folder_name = checked_relative_path(entry.id, "version id");
        if (!folder_name) return fail(folder_name.error());
        VersionFolder folder{resolve_versions_dir(data_dir) / *folder_name, folder_name->filename().string()};
        if (auto made = make_folders(folder.dir, "mkdir versions"); !made) return fail(made.error());
        return folder;
    }

    // The cached description when the file exists and, where the manifest gives a sha1, has
    // it; else the fetched one, stored for the next launch. One bad answer stored once is so
    // replaced at the next launch instead of being used for good.
    Result<VersionJson> version_description(const ManifestVersionEntry& entry, const VersionFolder& folder) {
        const auto name = fmt::format("{}.json", folder.file_stem);
        const auto path = folder.dir / name;
        if (platform::entry_exists(folder.dir, name)) {
            auto text = platform::read_regular_file(path, kCachedDocumentLimit);
            if (!text) return fail(fmt::format("read cached version json: {}", text.error()));
            if (entry.sha1.empty() || hex_digest_equal(sha1_hex(*text), entry.sha1)) {
                if (!is_valid_utf8(*text)) return fail("read cached version json: stream did not contain valid UTF-8");
                return load_version_json(*text);
            }
        }
        if (auto allowed = checked_download_url(entry.url, "version json"); !allowed) return fail(allowed.error());
        auto body = net::fetch_body(client, entry.url, {"version json", "version json http", "version json body"},
                                    options.downloads.stop);
        if (!body) return fail(body.error());
        auto text = lossy_utf8(*body);
        auto loaded = load_version_json(text);
        if (!loaded) return loaded;
        // A description that cannot be stored is fetched again next time; this launch goes on.
        (void)platform::write_file_atomically(path, text);
        return loaded;
    }

    Result<Ticket> queue_client(ParallelDownloads& downloads, const LaunchPlan& plan) {
        progress("client", 0, 1, "Downloading Minecraft client");
        const auto& download = plan.version_json.downloads.client;
        if (auto allowed = checked_download_url(download.url, "client"); !allowed) return fail(allowed.error());
        return downloads.submit(download.url, plan.client_jar, download.sha1, download.size);
    }

    void queue_asset_index(QueuedAssets& assets, ParallelDownloads& downloads, const LaunchPlan& plan) {
        const auto& version = plan.version_json;
        const auto indexes_dir = plan.assets_dir / "indexes";
        if (auto made = make_folders(indexes_dir, "mkdir asset indexes"); !made) {
            assets.index_failure = made.error();
            return;
        }
        auto index_name = checked_relative_path(fmt::format("{}.json", version.assets), "asset index name");
        if (!index_name) {
            assets.index_failure = index_name.error();
            return;
        }
        assets.index_path = indexes_dir / *index_name;
        if (auto allowed = checked_download_url(version.asset_index.url, "asset index"); !allowed) {
            assets.index_failure = allowed.error();
            return;
        }
        assets.index_ticket = downloads.submit(version.asset_index.url, assets.index_path, version.asset_index.sha1,
                                               version.asset_index.size);
    }

    QueuedLibraries queue_libraries(ParallelDownloads& downloads, const VersionJson& version,
                                    const fs::path& data_dir) {
        const auto libraries_dir = resolve_libraries_dir(data_dir);
        QueuedLibraries libraries;
        libraries.folder_made = make_folders(libraries_dir, "mkdir libraries");
        if (!libraries.folder_made) return libraries;
        for (const auto& library : version.libraries) {
            auto chosen = select_library_artifact(library, options.os);
            if (!chosen) continue;
            ++libraries.count;
            if (!libraries.items.empty() && libraries.items.back().refused) continue;
            const auto& artifact = chosen->artifact;
            auto& item = libraries.items.emplace_back();
            item.relative = artifact.path ? *artifact.path : resolve_maven_path(library.name);
            item.native = chosen->native;
            auto checked = checked_relative_path(item.relative, "library path");
            auto allowed = checked_download_url(artifact.url, "library");
            if (!checked) {
                item.refused = checked.error();
                item.refused_before_announcing = true;
            } else if (!allowed) {
                item.refused = allowed.error();
            } else {
                item.destination = libraries_dir / *checked;
                item.ticket = downloads.submit(artifact.url, item.destination, artifact.sha1, artifact.size);
            }
        }
        return libraries;
    }

    // Reads the queued index and looks up its objects in the cache, then queues the first
    // missing ones.
    void look_up_asset_objects(QueuedAssets& assets, ParallelDownloads& downloads) {
        if (!assets.index_ticket) return;
        if (auto got = downloads.take(*assets.index_ticket); !got) {
            assets.index_failure = got.error();
            return;
        }
        auto index_text = platform::read_regular_file(assets.index_path, kCachedDocumentLimit);
        if (!index_text) {
            assets.index_failure = fmt::format("read asset index: {}", index_text.error());
            return;
        }
        auto index = read_asset_objects(std::move(*index_text));
        if (!index) {
            assets.index_failure = fmt::format("parse asset index: {}", index.error());
            return;
        }
        if (auto looked_up = assets.cache.look_up(std::move(*index)); !looked_up) {
            assets.index_failure = looked_up.error();
            return;
        }
        queue_more_objects(assets, downloads);
    }

    // Queues missing objects in index order while fewer than kObjectsQueuedAhead wait to be taken.
    void queue_more_objects(QueuedAssets& assets, ParallelDownloads& downloads) {
        const auto& objects = assets.cache.objects();
        while (assets.queued.size() < kObjectsQueuedAhead && assets.next_to_queue < objects.size()) {
            const auto& object = objects[assets.next_to_queue++];
            if (!object.fetch) continue;
            assets.queued.push_back(downloads.submit(asset_object_url(settings, object.hash()),
                                                     assets.cache.file(object), std::string(object.hash()),
                                                     object.entry->size));
        }
    }

    Result<void> finish_client(ParallelDownloads& downloads, Ticket ticket) {
        if (auto got = downloads.take(ticket); !got) return fail(got.error());
        progress("client", 1, 1, "Client cached");
        return {};
    }

    // Each library announced and taken in turn; the objects queue is topped up meanwhile.
    Result<void> finish_libraries(QueuedLibraries& libraries, ParallelDownloads& downloads, QueuedAssets& assets,
                                  LaunchPlan& plan) {
        if (!libraries.folder_made) return fail(libraries.folder_made.error());
        for (std::uint64_t i = 0; i < libraries.items.size(); ++i) {
            const auto& item = libraries.items[i];
            if (item.refused && item.refused_before_announcing) return fail(*item.refused);
            progress("libraries", i, libraries.count, item.relative);
            if (item.refused) return fail(*item.refused);
            if (auto got = downloads.take(*item.ticket); !got) return fail(got.error());
            queue_more_objects(assets, downloads);
            (item.native ? plan.native_jars : plan.classpath).push_back(item.destination);
        }
        progress("libraries", libraries.count, libraries.count, "Libraries ready");
        return {};
    }

    Result<void> extract_natives(LaunchPlan& plan, const VersionFolder& folder) {
        plan.natives_dir = folder.dir / "natives";
        if (auto made = make_folders(plan.natives_dir, "mkdir natives"); !made) return fail(made.error());
        if (plan.native_jars.empty()) return {};
        return run_extract_natives_task(plan.native_jars, plan.natives_dir);
    }

    // Each object taken in index order, reported every 25th and at the last.
    Result<void> finish_assets(QueuedAssets& assets, ParallelDownloads& downloads) {
        progress("assets", 0, 1, "Reading asset index");
        if (!assets.index_failure.empty()) return fail(assets.index_failure);
        const std::uint64_t object_count = assets.cache.object_count();
        std::uint64_t handled = 0;
        for (const auto& object : assets.cache.objects()) {
            if (object.fetch) {
                queue_more_objects(assets, downloads);
                if (auto got = downloads.take(assets.queued.front()); !got) return fail(got.error());
                assets.queued.pop_front();
            }
            ++handled;
            if (handled % 25 == 0 || handled == object_count) progress("assets", handled, object_count, object.name());
        }
        if (!assets.cache.object_failure().empty()) return fail(assets.cache.object_failure());
        progress("assets", object_count, object_count, "Assets ready");
        return {};
    }
};

Result<LaunchPlan> Installer::run(std::string_view version_id) {
    const auto data_dir = launcher_data_dir(settings);
    LaunchPlan plan;
    plan.assets_dir = resolve_cache_dir(data_dir) / "assets";
    // The object folders are read from the start: nothing before the objects depends on them.
    QueuedAssets assets(plan.assets_dir / "objects");

    auto entry = find_version(version_id);
    if (!entry) return fail(entry.error());
    auto folder = make_version_folder(*entry, data_dir);
    if (!folder) return fail(folder.error());
    plan.version_id = entry->id;
    auto description = version_description(*entry, *folder);
    if (!description) return fail(description.error());
    plan.version_json = std::move(*description);
    plan.client_jar = folder->dir / fmt::format("{}.jar", folder->file_stem);

    // Everything below is queued first and fetched (or, when cached, hashed) by the workers at
    // once; the asset index is read and its objects looked up meanwhile. The results are then
    // taken, reported and failed in the order of a one-by-one installation: a step's failure
    // found early is kept until every earlier step has been reported.
    ParallelDownloads downloads(client, kDownloadWorkers, options.downloads);
    const auto client_ticket = queue_client(downloads, plan);
    if (!client_ticket) return fail(client_ticket.error());
    // The asset index goes next, so its objects can be looked up while the rest is fetched.
    queue_asset_index(assets, downloads, plan);
    auto libraries = queue_libraries(downloads, plan.version_json, data_dir);
    look_up_asset_objects(assets, downloads);

    if (auto done = finish_client(downloads, *client_ticket); !done) return fail(done.error());
    if (auto done = finish_libraries(libraries, downloads, assets, plan); !done) return fail(done.error());
    if (auto done = extract_natives(plan, *folder); !done) return fail(done.error());
    if (auto done = finish_assets(assets, downloads); !done) return fail(done.error());
    plan.classpath.push_back(plan.client_jar);
    return plan;
}

}  // namespace

std::string version_manifest_url(const Settings& settings) {
    return settings.gameMetaBase + "/mc/game/version_manifest_v2.json";
}

std::string asset_object_url(const Settings& settings, std::string_view hash) {
    return fmt::format("{}/{}/{}", settings.gameAssetsBase, hash.substr(0, 2), hash);
}

Result<LaunchPlan> ensure_vanilla_installed(net::HttpClient& client, const Settings& settings,
                                            std::string_view version_id, const InstallProgress& progress,
                                            const VanillaInstallOptions& options) {
    Installer installer{client, settings, progress, options};
    return installer.run(version_id);
}

}  // namespace tarnwick::game
