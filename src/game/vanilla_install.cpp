#include "game/vanilla_install.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "common/atomic_file.hpp"
#include "common/text.hpp"
#include "game/cache_paths.hpp"
#include "game/install_progress.hpp"
#include "game/manifest.hpp"
#include "game/natives.hpp"
#include "json/read.hpp"
#include "net/download.hpp"

namespace tarnwick::game {
namespace {

namespace fs = std::filesystem;

Result<void> make_folder(const fs::path& folder, std::string_view step) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(fmt::format("{}: {}", step, error.message()));
    return {};
}

bool something_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

Result<std::string> read_whole_file(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return fail(std::error_code(errno, std::generic_category()).message());
    std::string contents;
    char buffer[64 * 1024];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        contents.append(buffer, got);
        if (got < sizeof buffer) break;
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) return fail(std::error_code(error ? error : EIO, std::generic_category()).message());
    return contents;
}

// One installation's working values.
struct Installer {
    const AppHandle& app;
    const Settings& settings;
    std::string_view session_id;
    const VanillaInstallOptions& options;
    net::HttpClient client;

    void progress(std::string_view phase, std::uint64_t current, std::uint64_t total, std::string_view detail) const {
        emit_launch_install_progress(app, session_id, phase, current, total, detail);
    }

    Result<void> download(std::string_view what, std::string_view url, const fs::path& destination,
                          std::string_view sha1) {
        if (auto allowed = checked_download_url(url, what); !allowed) return allowed;
        return net::download_to_file(client, url, destination, sha1);
    }

    Result<VersionManifest> fetch_manifest() {
        const auto url = version_manifest_url(settings);
        auto response = net::check_status(net::http_get(client, url));
        if (!response) {
            const auto& error = response.error();
            switch (error.kind) {
                case net::HttpFailure::Request: return fail(fmt::format("version manifest request: {}", error.text));
                case net::HttpFailure::Status: return fail(fmt::format("version manifest http: {}", error.text));
                case net::HttpFailure::Body: return fail(fmt::format("parse version manifest: {}", error.text));
            }
        }
        auto manifest = json::decode_response_body<VersionManifest>(response->body);
        if (!manifest) return fail(fmt::format("parse version manifest: {}", manifest.error()));
        return manifest;
    }

    // The cached description when the file exists (never refreshed), else the fetched one,
    // stored for the next launch.
    Result<VersionJson> version_description(const ManifestVersionEntry& entry, const fs::path& path) {
        if (something_exists(path)) {
            auto text = read_whole_file(path);
            if (!text) return fail(fmt::format("read cached version json: {}", text.error()));
            if (!is_valid_utf8(*text)) return fail("read cached version json: stream did not contain valid UTF-8");
            return load_version_json(*text);
        }
        if (auto allowed = checked_download_url(entry.url, "version json"); !allowed) return fail(allowed.error());
        auto response = net::check_status(net::http_get(client, entry.url));
        if (!response) {
            const auto& error = response.error();
            switch (error.kind) {
                case net::HttpFailure::Request: return fail(fmt::format("version json: {}", error.text));
                case net::HttpFailure::Status: return fail(fmt::format("version json http: {}", error.text));
                case net::HttpFailure::Body: return fail(fmt::format("version json body: {}", error.text));
            }
        }
        auto text = lossy_utf8(response->body);
        auto loaded = load_version_json(text);
        if (!loaded) return loaded;
        // A description that cannot be stored is fetched again next time; this launch goes on.
        (void)write_file_atomically(path, text);
        return loaded;
    }

    Result<LaunchPlan> run(std::string_view version_id);
};

Result<LaunchPlan> Installer::run(std::string_view version_id) {
    progress("manifest", 0, 1, "Fetching version manifest");
    auto manifest = fetch_manifest();
    if (!manifest) return fail(manifest.error());
    const auto* entry = find_manifest_version(*manifest, version_id);
    if (entry == nullptr) return fail(fmt::format("Minecraft version {} not found in Mojang manifest", version_id));

    const auto data_dir = launcher_data_dir(settings);
    const auto cache_dir = resolve_cache_dir(data_dir);
    auto version_folder_name = checked_relative_path(entry->id, "version id");
    if (!version_folder_name) return fail(version_folder_name.error());
    const auto version_dir = resolve_versions_dir(data_dir) / *version_folder_name;
    // "<id>.json" and "<id>.jar", named after the folder's last component should the id hold separators.
    const auto file_stem = version_folder_name->filename().string();
    if (auto made = make_folder(version_dir, "mkdir versions"); !made) return fail(made.error());

    LaunchPlan plan;
    plan.version_id = entry->id;
    auto description = version_description(*entry, version_dir / fmt::format("{}.json", file_stem));
    if (!description) return fail(description.error());
    plan.version_json = std::move(*description);
    const auto& version = plan.version_json;

    plan.client_jar = version_dir / fmt::format("{}.jar", file_stem);
    progress("client", 0, 1, "Downloading Minecraft client");
    if (auto got = download("client", version.downloads.client.url, plan.client_jar, version.downloads.client.sha1); !got) {
        return fail(got.error());
    }
    progress("client", 1, 1, "Client cached");

    const auto libraries_dir = resolve_libraries_dir(data_dir);
    if (auto made = make_folder(libraries_dir, "mkdir libraries"); !made) return fail(made.error());
    struct Selected {
        SelectedArtifact download;
        const Library* library;
    };
    std::vector<Selected> selected;
    for (const auto& library : version.libraries) {
        if (auto chosen = select_library_artifact(library, options.os, options.arch)) {
            selected.push_back({std::move(*chosen), &library});
        }
    }
    const std::uint64_t library_count = selected.size();
    for (std::uint64_t i = 0; i < library_count; ++i) {
        const auto& [download_ref, library] = selected[i];
        const auto& artifact = download_ref.artifact;
        const auto relative = artifact.path ? *artifact.path : resolve_maven_path(library->name);
        auto checked = checked_relative_path(relative, "library path");
        if (!checked) return fail(checked.error());
        const auto destination = libraries_dir / *checked;
        progress("libraries", i, library_count, relative);
        if (auto got = download("library", artifact.url, destination, artifact.sha1); !got) return fail(got.error());
        (download_ref.native ? plan.native_jars : plan.classpath).push_back(destination);
    }
    progress("libraries", library_count, library_count, "Libraries ready");

    plan.natives_dir = version_dir / "natives";
    if (auto made = make_folder(plan.natives_dir, "mkdir natives"); !made) return fail(made.error());
    if (!plan.native_jars.empty()) {
        if (auto extracted = run_extract_natives_task(plan.native_jars, plan.natives_dir); !extracted) {
            return fail(extracted.error());
        }
    }

    progress("assets", 0, 1, "Reading asset index");
    plan.assets_dir = cache_dir / "assets";
    const auto indexes_dir = plan.assets_dir / "indexes";
    if (auto made = make_folder(indexes_dir, "mkdir asset indexes"); !made) return fail(made.error());
    auto index_name = checked_relative_path(fmt::format("{}.json", version.assets), "asset index name");
    if (!index_name) return fail(index_name.error());
    const auto index_path = indexes_dir / *index_name;
    if (auto got = download("asset index", version.asset_index.url, index_path, version.asset_index.sha1); !got) {
        return fail(got.error());
    }
    auto index_text = read_whole_file(index_path);
    if (!index_text) return fail(fmt::format("read asset index: {}", index_text.error()));
    auto index = json::parse_json_record<AssetIndex>(*index_text);
    if (!index) return fail(fmt::format("parse asset index: {}", index.error()));
    index_text->clear();
    index_text->shrink_to_fit();

    const auto objects_dir = plan.assets_dir / "objects";
    if (auto made = make_folder(objects_dir, "mkdir asset objects"); !made) return fail(made.error());
    const std::uint64_t object_count = index->objects.size();
    std::uint64_t handled = 0;
    for (const auto& [name, object] : index->objects) {
        if (object.hash.size() < 2) return fail(fmt::format("asset {} has no usable hash \"{}\"", name, object.hash));
        const auto prefix = std::string_view(object.hash).substr(0, 2);
        auto folder = checked_relative_path(prefix, "asset hash");
        auto file = checked_relative_path(object.hash, "asset hash");
        if (!folder) return fail(folder.error());
        if (!file) return fail(file.error());
        const auto object_folder = objects_dir / *folder;
        if (auto made = make_folder(object_folder, "mkdir asset"); !made) return fail(made.error());
        const auto object_path = object_folder / *file;
        // Objects are named by their digest and only ever appear whole, so presence is enough.
        if (!something_exists(object_path)) {
            if (auto got = download("asset", asset_object_url(settings, object.hash), object_path, object.hash); !got) {
                return fail(got.error());
            }
        }
        ++handled;
        if (handled % 25 == 0 || handled == object_count) progress("assets", handled, object_count, name);
    }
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

Result<LaunchPlan> ensure_vanilla_installed(const AppHandle& app, const Settings& settings, std::string_view session_id,
                                            std::string_view version_id, const VanillaInstallOptions& options) {
    auto client = net::build_install_http_client(settings, options.request_deadline);
    if (!client) return fail(client.error());
    Installer installer{app, settings, session_id, options, std::move(*client)};
    return installer.run(version_id);
}

}  // namespace tarnwick::game
