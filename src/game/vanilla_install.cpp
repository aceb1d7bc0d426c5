#include "game/vanilla_install.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <map>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "common/digest.hpp"
#include "common/folders.hpp"
#include "common/ascii.hpp"
#include "common/text.hpp"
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

// The version description and the asset index read back from the cache: the same bound as any
// answer the launcher keeps in memory, far above the real ones.
constexpr std::size_t kCachedDocumentLimit = net::kMaxAnswerBytes;

bool something_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

using net::kDownloadWorkers;
// Missing asset objects queued ahead of the one being reported: enough to keep every worker busy,
// few enough that the queue's memory does not grow with the index.
constexpr std::size_t kObjectsQueuedAhead = 8 * kDownloadWorkers;
// Threads that read object folders at once, each given at least this many folders.
constexpr std::size_t kFolderReaders = 4;
constexpr std::size_t kFoldersPerReader = 16;

// A selected library on its way into the plan.
struct LibraryDownload {
    std::string relative;  // as the metadata spells it: the progress detail
    fs::path destination;
    bool native = false;
    std::optional<net::ParallelDownloads::Ticket> ticket;
    std::optional<std::string> refused;  // its path or address was refused
    bool refused_before_announcing = false;
};

// The names found in one object folder, sorted, kept in one block: a folder holds thousands of
// names across a cache, and an allocation each would cost more than the reading.
class FolderNames {
public:
    void add(std::string_view name) {
        spans_.push_back({static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(name.size())});
        bytes_.append(name);
    }
    void sort() {
        std::sort(spans_.begin(), spans_.end(), [this](Span a, Span b) { return text(a) < text(b); });
    }
    bool contains(std::string_view name) const {
        const auto found = std::lower_bound(spans_.begin(), spans_.end(), name,
                                            [this](Span span, std::string_view wanted) { return text(span) < wanted; });
        return found != spans_.end() && text(*found) == name;
    }

private:
    struct Span {
        std::uint32_t start, length;
    };
    std::string_view text(Span span) const { return std::string_view(bytes_).substr(span.start, span.length); }
    std::string bytes_;
    std::vector<Span> spans_;
};

// One hash-prefix folder of the objects: made once per run and read once, so that each object's
// presence is a look-up among the names found rather than a call to the file system.
struct ObjectFolder {
    fs::path relative;  // below the objects folder: the checked prefix
    FolderNames names;
    bool listed = false;  // else it could not be read: each object is looked up on its own
};

// One entry of the index as looked up; kept small, since there is one per object.
struct ScannedObject {
    const AssetObjectEntry* entry;  // in the index, which the scan keeps
    const ObjectFolder* folder;
    net::ParallelDownloads::Ticket ticket = 0;  // once queued
    bool plain_hash = false;  // letters and digits only: the hash is the file's name as it stands
    bool fetch = false;       // missing, and not already fetched for an earlier name

    std::string_view name() const { return entry->name; }
    std::string_view hash() const { return entry->hash; }
};

// The asset index fetched and read, and each object looked up. Errors are kept for the caller
// to report in their place: `index_error` for the index itself, `object_error` for the object
// after the last one in `objects`. Missing objects are queued a bounded number at a time.
struct AssetScan {
    AssetObjects index;
    std::uint64_t object_count = 0;
    std::vector<ScannedObject> objects;
    fs::path objects_dir;
    std::map<std::string, ObjectFolder, std::less<>> folders;  // by prefix; nodes do not move
    std::vector<const ObjectFolder*> plain_folders;           // the same by plain prefix, see plain_prefix_slot
    fs::path index_path;
    std::optional<net::ParallelDownloads::Ticket> index_ticket;
    std::string index_error;
    std::string object_error;
    std::size_t next_to_queue = 0;  // in `objects`
    std::size_t queued_untaken = 0;
};

// Letters and digits numbered 0..61, so that a plain two-character prefix finds its folder
// without comparing texts.
constexpr std::size_t kPlainPrefixSlots = 62 * 62;
constexpr std::size_t alphanumeric_number(char c) {
    if (c <= '9') return static_cast<std::size_t>(c - '0');
    if (c <= 'Z') return static_cast<std::size_t>(c - 'A') + 10;
    return static_cast<std::size_t>(c - 'a') + 36;
}
std::size_t plain_prefix_slot(std::string_view prefix) {
    return alphanumeric_number(prefix[0]) * 62 + alphanumeric_number(prefix[1]);
}

bool is_plain_hash(std::string_view hash) {
    return std::all_of(hash.begin(), hash.end(), [](char c) { return is_ascii_alphanumeric(c); });
}

// What one read of an object folder found.
using FolderListing = std::expected<FolderNames, platform::FolderListingError>;
using FolderListings = std::map<std::string, FolderListing, std::less<>>;

FolderListing read_object_folder(const fs::path& folder) {
    FolderNames names;
    auto read = platform::visit_folder_entry_names(folder, [&names](std::string_view name) { names.add(name); });
    if (!read) return std::unexpected(std::move(read.error()));
    names.sort();
    return names;
}

// Reads every prefix folder already in the objects folder, several folders at once: the reads
// wait on the file system, not on each other. Nothing is created or reported here; a prefix
// whose folder was not read is read (or made) when its first object is reached.
FolderListings read_object_folders(const fs::path& objects_dir) {
    FolderListings listings;
    auto present = platform::folder_entry_names(objects_dir);
    if (!present) return listings;
    for (auto& name : *present) {
        if (name.size() == 2 && is_plain_hash(name)) listings.try_emplace(std::move(name), FolderListing{});
    }
    std::vector<std::pair<const std::string, FolderListing>*> pending;
    for (auto& entry : listings) pending.push_back(&entry);
    std::atomic<std::size_t> next{0};
    const auto read_some = [&] {
        for (std::size_t i; (i = next++) < pending.size();) pending[i]->second = read_object_folder(objects_dir / pending[i]->first);
    };
    {
        std::vector<std::jthread> readers;
        const std::size_t wanted = std::min<std::size_t>(kFolderReaders, pending.size() / kFoldersPerReader);
        for (std::size_t i = 1; i < wanted; ++i) {
            try {
                readers.emplace_back(read_some);
            } catch (const std::system_error&) {
                break;  // fewer readers
            }
        }
        read_some();
    }
    return listings;
}

// The object folders read on a thread of their own while the manifest, the description and the
// asset index are fetched (or checked) and read, since those wait on other things; read on the
// taker's thread instead when no thread can be started.
class ObjectFoldersAhead {
public:
    explicit ObjectFoldersAhead(fs::path objects_dir) : objects_dir_(std::move(objects_dir)) {
        try {
            reader_ = std::jthread([this] { listings_ = read_object_folders(objects_dir_); });
        } catch (const std::system_error&) {
        }
    }

    FolderListings take() {
        if (!reader_.joinable()) return read_object_folders(objects_dir_);
        reader_.join();
        return std::move(listings_);
    }

private:
    fs::path objects_dir_;
    FolderListings listings_;
    std::jthread reader_;  // last: joined before the listings go
};

// The object's folder, created at its first object in this run. The prefix names it, so it must
// stay inside. `plain` tells that the prefix is letters and digits only.
Result<const ObjectFolder*> object_folder(AssetScan& scan, std::string_view prefix, bool plain, FolderListings& listings) {
    const ObjectFolder** slot = nullptr;
    if (plain) {
        if (scan.plain_folders.empty()) scan.plain_folders.resize(kPlainPrefixSlots);
        slot = &scan.plain_folders[plain_prefix_slot(prefix)];
        if (*slot != nullptr) return *slot;
    }
    if (auto known = scan.folders.find(prefix); known != scan.folders.end()) {
        if (slot != nullptr) *slot = &known->second;
        return &known->second;
    }
    auto checked = checked_relative_path(prefix, "asset hash");
    if (!checked) return fail(checked.error());
    ObjectFolder folder;
    folder.relative = std::move(*checked);
    // A folder read ahead needs no path of its own: most objects are present and need none.
    const auto read = listings.find(prefix);
    auto names = read != listings.end() ? std::move(read->second) : read_object_folder(scan.objects_dir / folder.relative);
    if (!names) {
        // Absent, or not a folder that can be read: made as a folder (failing as that step
        // fails), its objects then looked up one by one.
        if (auto made = make_folders(scan.objects_dir / folder.relative, "mkdir asset"); !made) return fail(made.error());
        if (names.error().missing) folder.listed = true;
    } else {
        folder.names = std::move(*names);
        folder.listed = true;
    }
    const ObjectFolder* made = &scan.folders.emplace(std::string(prefix), std::move(folder)).first->second;
    if (slot != nullptr) *slot = made;
    return made;
}

// Where a scanned object's file goes.
fs::path object_file(const AssetScan& scan, const ScannedObject& object) {
    if (object.plain_hash) return scan.objects_dir / object.folder->relative / object.hash();
    // Checked when it was scanned.
    return scan.objects_dir / object.folder->relative / checked_relative_path(object.hash(), "asset hash").value();
}

// One installation's working values.
struct Installer {
    net::HttpClient& client;
    const Settings& settings;
    const InstallProgress& report;
    const VanillaInstallOptions& options;

    void progress(std::string_view phase, std::uint64_t current, std::uint64_t total, std::string_view detail) const {
        if (report) report(phase, current, total, detail);
    }

    Result<VersionManifest> fetch_manifest() {
        auto body = net::fetch_body(client, version_manifest_url(settings),
                                    {"version manifest request", "version manifest http", "parse version manifest"});
        if (!body) return fail(body.error());
        auto manifest = json::decode_response_body<VersionManifest>(*body);
        if (!manifest) return fail(fmt::format("parse version manifest: {}", manifest.error()));
        return manifest;
    }

    // The cached description when the file exists and, where the manifest gives a sha1, has
    // it; else the fetched one, stored for the next launch. One bad answer stored once is so
    // replaced at the next launch instead of being used for good.
    Result<VersionJson> version_description(const ManifestVersionEntry& entry, const fs::path& path) {
        if (something_exists(path)) {
            auto text = platform::read_regular_file(path, kCachedDocumentLimit);
            if (!text) return fail(fmt::format("read cached version json: {}", text.error()));
            if (entry.sha1.empty() || hex_digest_equal(sha1_hex(*text), entry.sha1)) {
                if (!is_valid_utf8(*text)) return fail("read cached version json: stream did not contain valid UTF-8");
                return load_version_json(*text);
            }
        }
        if (auto allowed = checked_download_url(entry.url, "version json"); !allowed) return fail(allowed.error());
        auto body = net::fetch_body(client, entry.url, {"version json", "version json http", "version json body"});
        if (!body) return fail(body.error());
        auto text = lossy_utf8(*body);
        auto loaded = load_version_json(text);
        if (!loaded) return loaded;
        // A description that cannot be stored is fetched again next time; this launch goes on.
        (void)platform::write_file_atomically(path, text);
        return loaded;
    }

    // Queues the asset index; the ticket is kept in the scan.
    void queue_asset_index(AssetScan& scan, net::ParallelDownloads& downloads, const fs::path& assets_dir,
                           const VersionJson& version) {
        const auto indexes_dir = assets_dir / "indexes";
        if (auto made = make_folders(indexes_dir, "mkdir asset indexes"); !made) {
            scan.index_error = made.error();
            return;
        }
        auto index_name = checked_relative_path(fmt::format("{}.json", version.assets), "asset index name");
        if (!index_name) {
            scan.index_error = index_name.error();
            return;
        }
        scan.index_path = indexes_dir / *index_name;
        if (auto allowed = checked_download_url(version.asset_index.url, "asset index"); !allowed) {
            scan.index_error = allowed.error();
            return;
        }
        scan.index_ticket = downloads.submit(version.asset_index.url, scan.index_path, version.asset_index.sha1,
                                              version.asset_index.size);
    }

    // Reads the queued index and looks up every object. Objects are named by their digest and
    // only ever appear whole, so presence is enough.
    void scan_asset_objects(AssetScan& scan, net::ParallelDownloads& downloads, const fs::path& assets_dir,
                            ObjectFoldersAhead& folders_ahead) {
        if (!scan.index_ticket) return;
        if (auto got = downloads.take(*scan.index_ticket); !got) {
            scan.index_error = got.error();
            return;
        }
        auto index_text = platform::read_regular_file(scan.index_path, kCachedDocumentLimit);
        if (!index_text) {
            scan.index_error = fmt::format("read asset index: {}", index_text.error());
            return;
        }
        auto index = read_asset_objects(std::move(*index_text));
        if (!index) {
            scan.index_error = fmt::format("parse asset index: {}", index.error());
            return;
        }
        scan.index = std::move(*index);
        scan.object_count = scan.index.entries().size();

        scan.objects_dir = assets_dir / "objects";
        if (auto made = make_folders(scan.objects_dir, "mkdir asset objects"); !made) {
            scan.index_error = made.error();
            return;
        }
        scan.objects.reserve(scan.index.entries().size());
        auto listings = folders_ahead.take();
        std::vector<std::uint32_t> missing;  // positions in `objects`
        for (const auto& entry : scan.index.entries()) {
            const std::string_view name = entry.name;
            const std::string_view hash = entry.hash;
            if (hash.size() < 2) {
                scan.object_error = fmt::format("asset {} has no usable hash \"{}\"", name, hash);
                break;
            }
            const bool plain = is_plain_hash(hash);
            auto folder = object_folder(scan, hash.substr(0, 2), plain, listings);
            if (!folder) {
                scan.object_error = folder.error();
                break;
            }
            ScannedObject scanned{&entry, *folder, 0, plain, false};
            bool present = false;
            if (scanned.plain_hash && scanned.folder->listed) {
                present = scanned.folder->names.contains(hash);
            } else {
                auto file = checked_relative_path(hash, "asset hash");
                if (!file) {
                    scan.object_error = file.error();
                    break;
                }
                present = something_exists(scan.objects_dir / scanned.folder->relative / *file);
            }
            if (!present) missing.push_back(static_cast<std::uint32_t>(scan.objects.size()));
            scan.objects.push_back(scanned);
        }
        // Several names may share one object: fetched for the first, it is present for the later.
        std::stable_sort(missing.begin(), missing.end(), [&](std::uint32_t a, std::uint32_t b) {
            return scan.objects[a].hash() < scan.objects[b].hash();
        });
        for (std::size_t i = 0; i < missing.size(); ++i) {
            scan.objects[missing[i]].fetch = i == 0 || scan.objects[missing[i]].hash() != scan.objects[missing[i - 1]].hash();
        }
        queue_more_objects(scan, downloads);
    }

    // Queues missing objects in index order while fewer than kObjectsQueuedAhead wait to be taken.
    void queue_more_objects(AssetScan& scan, net::ParallelDownloads& downloads) {
        while (scan.queued_untaken < kObjectsQueuedAhead && scan.next_to_queue < scan.objects.size()) {
            auto& object = scan.objects[scan.next_to_queue++];
            if (!object.fetch) continue;
            object.ticket = downloads.submit(asset_object_url(settings, object.hash()), object_file(scan, object), std::string(object.hash()),
                                             object.entry->size);
            ++scan.queued_untaken;
        }
    }

    Result<LaunchPlan> run(std::string_view version_id);
};

Result<LaunchPlan> Installer::run(std::string_view version_id) {
    const auto data_dir = launcher_data_dir(settings);
    const auto cache_dir = resolve_cache_dir(data_dir);
    // The object folders are read from the start: nothing before the objects depends on them.
    ObjectFoldersAhead folders_ahead(cache_dir / "assets" / "objects");

    progress("manifest", 0, 1, "Fetching version manifest");
    auto manifest = fetch_manifest();
    if (!manifest) return fail(manifest.error());
    const auto* entry = find_manifest_version(*manifest, version_id);
    if (entry == nullptr) return fail(fmt::format("Minecraft version {} not found in Mojang manifest", version_id));

    auto version_folder_name = checked_relative_path(entry->id, "version id");
    if (!version_folder_name) return fail(version_folder_name.error());
    const auto version_dir = resolve_versions_dir(data_dir) / *version_folder_name;
    // "<id>.json" and "<id>.jar", named after the folder's last component should the id hold separators.
    const auto file_stem = version_folder_name->filename().string();
    if (auto made = make_folders(version_dir, "mkdir versions"); !made) return fail(made.error());

    LaunchPlan plan;
    plan.version_id = entry->id;
    auto description = version_description(*entry, version_dir / fmt::format("{}.json", file_stem));
    if (!description) return fail(description.error());
    plan.version_json = std::move(*description);
    const auto& version = plan.version_json;

    // Everything below is queued first and fetched (or, when cached, hashed) by the workers at
    // once; the asset index is read and its objects looked up meanwhile. The results are then
    // taken, reported and failed in the order of a one-by-one installation: a step's failure
    // found early is kept until every earlier step has been reported.
    net::ParallelDownloads downloads(client, kDownloadWorkers);
    plan.client_jar = version_dir / fmt::format("{}.jar", file_stem);
    progress("client", 0, 1, "Downloading Minecraft client");
    const auto& client_download = version.downloads.client;
    if (auto allowed = checked_download_url(client_download.url, "client"); !allowed) return fail(allowed.error());
    const auto client_ticket = downloads.submit(client_download.url, plan.client_jar, client_download.sha1, client_download.size);
    // The asset index goes next, so its objects can be looked up while the rest is fetched.
    plan.assets_dir = cache_dir / "assets";
    AssetScan assets;
    queue_asset_index(assets, downloads, plan.assets_dir, version);

    const auto libraries_dir = resolve_libraries_dir(data_dir);
    auto libraries_made = make_folders(libraries_dir, "mkdir libraries");
    std::vector<LibraryDownload> libraries;
    std::uint64_t library_count = 0;
    if (libraries_made) {
        for (const auto& library : version.libraries) {
            auto chosen = select_library_artifact(library, options.os);
            if (!chosen) continue;
            ++library_count;
            if (!libraries.empty() && libraries.back().refused) continue;
            const auto& artifact = chosen->artifact;
            auto& item = libraries.emplace_back();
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
    }

    scan_asset_objects(assets, downloads, plan.assets_dir, folders_ahead);

    if (auto got = downloads.take(client_ticket); !got) return fail(got.error());
    progress("client", 1, 1, "Client cached");
    if (!libraries_made) return fail(libraries_made.error());
    for (std::uint64_t i = 0; i < libraries.size(); ++i) {
        const auto& item = libraries[i];
        if (item.refused && item.refused_before_announcing) return fail(*item.refused);
        progress("libraries", i, library_count, item.relative);
        if (item.refused) return fail(*item.refused);
        if (auto got = downloads.take(*item.ticket); !got) return fail(got.error());
        queue_more_objects(assets, downloads);
        (item.native ? plan.native_jars : plan.classpath).push_back(item.destination);
    }
    progress("libraries", library_count, library_count, "Libraries ready");

    plan.natives_dir = version_dir / "natives";
    if (auto made = make_folders(plan.natives_dir, "mkdir natives"); !made) return fail(made.error());
    if (!plan.native_jars.empty()) {
        if (auto extracted = run_extract_natives_task(plan.native_jars, plan.natives_dir); !extracted) {
            return fail(extracted.error());
        }
    }

    progress("assets", 0, 1, "Reading asset index");
    if (!assets.index_error.empty()) return fail(assets.index_error);
    const std::uint64_t object_count = assets.object_count;
    std::uint64_t handled = 0;
    for (const auto& object : assets.objects) {
        if (object.fetch) {
            queue_more_objects(assets, downloads);
            if (auto got = downloads.take(object.ticket); !got) return fail(got.error());
            --assets.queued_untaken;
        }
        ++handled;
        if (handled % 25 == 0 || handled == object_count) progress("assets", handled, object_count, object.name());
    }
    if (!assets.object_error.empty()) return fail(assets.object_error);
    progress("assets", object_count, object_count, "Assets ready");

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
