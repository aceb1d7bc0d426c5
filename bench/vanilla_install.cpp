// Base game installation against loopback fakes of the vendor's services, with a version of
// realistic shape generated at run time (about 60 libraries, a 25 MB client, 4,000 asset objects
// of a few hundred MB in all). Prints:
//   warm   ensure_vanilla_installed on a complete cache, beside the floor: OpenSSL SHA-1 of the
//          same client and library bytes in one thread plus one manifest request (target 1.3x);
//   cold   the first installation into an empty cache, bytes/s and requests/s, beside a plain
//          libcurl loop fetching the same URLs over one reused connection (target 0.8x);
//   rss    peak resident memory of a cold installation in a process of its own, beside
//          64 MB plus the largest single file.
// Options: --assets N, --asset-kb N, --client-mb N, --libraries N, --library-kb N, --warm-runs N.
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fakes/fake_game_service.hpp"
#include "game/vanilla_install.hpp"
#include "net/http_client.hpp"
#include "bench_support.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using bench::Clock;
using bench::seconds_since;

struct Options {
    std::size_t assets = 4000;
    std::size_t asset_kb = 60;
    std::size_t client_mb = 25;
    std::size_t libraries = 56;  // plain jars; the modern shape adds its natives libraries
    std::size_t library_kb = 500;
    int warm_runs = 3;
};

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const auto value = std::strtoull(argv[i + 1], nullptr, 10);
        if (name == "--assets") options.assets = value;
        else if (name == "--asset-kb") options.asset_kb = value;
        else if (name == "--client-mb") options.client_mb = value;
        else if (name == "--libraries") options.libraries = value;
        else if (name == "--library-kb") options.library_kb = value;
        else if (name == "--warm-runs") options.warm_runs = std::max(1, static_cast<int>(value));
    }
    return options;
}

// One installation as a launch makes it, with its own client and no progress listener.
Result<game::LaunchPlan> install(const Settings& settings) {
    auto client = net::build_install_http_client(settings);
    if (!client) return fail(client.error());
    return game::ensure_vanilla_installed(*client, settings, "1.20.1", {});
}

// The child of the memory measurement: one cold installation, then its peak RSS in KB on stdout.
int cold_install_child(const std::string& meta, const std::string& assets, const std::string& data) {
    Settings settings;
    settings.gameMetaBase = meta;
    settings.gameAssetsBase = assets;
    settings.dataDir = data;
    auto plan = install(settings);
    if (!plan) {
        std::fprintf(stderr, "cold install failed: %s\n", plan.error().c_str());
        return 1;
    }
    std::printf("%zu\n", bench::peak_rss_kb());
    return 0;
}

// Runs this program again as the child above and reads its answer.
std::optional<std::size_t> measure_cold_rss(const Settings& settings, const fs::path& data) {
    return bench::run_child_for_number({"bench_vanilla_install", "--cold-rss-child", settings.gameMetaBase,
                                        settings.gameAssetsBase, data.string()});
}

double sha1_floor(const std::vector<std::string>& files) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    const auto start = Clock::now();
    for (const auto& bytes : files) SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--cold-rss-child") == 0) return cold_install_child(argv[2], argv[3], argv[4]);
    const Options options = parse_options(argc, argv);

    testing::FakeServer server;
    testing::FakeGameService game(server);
    const auto generating = Clock::now();
    const auto& version = game.add_version({.id = "1.20.1",
                                            .class_path_libraries = options.libraries,
                                            .library_size = options.library_kb * 1024,
                                            .client_size = options.client_mb * 1024 * 1024,
                                            .asset_objects = options.assets,
                                            .asset_size = options.asset_kb * 1024});
    std::printf("generated: %zu libraries, %zu asset objects, %.1f MB for Linux in %.1f s\n",
                version.linux_libraries.size(), version.asset_names.size(), version.linux_bytes / 1e6,
                seconds_since(generating));

    testing::TempDir temp;
    const auto settings = game.settings(temp.path() / "cold");

    // Cold: everything from the fakes into an empty cache.
    const auto requests_before = server.requests().size();
    const auto cold_start = Clock::now();
    auto cold = install(settings);
    const double cold_seconds = seconds_since(cold_start);
    if (!cold) {
        std::fprintf(stderr, "cold install failed: %s\n", cold.error().c_str());
        return 1;
    }
    const auto cold_requests = server.requests().size() - requests_before;
    const auto cold_connections = server.connection_count();
    const double cold_bytes = static_cast<double>(version.linux_bytes + version.description.size());

    std::vector<std::string> urls = {server.url(testing::FakeGameService::kManifestPath),
                                     server.url(version.description_path), server.url(version.client_path)};
    for (const auto& path : version.library_paths) urls.push_back(server.url(path));
    urls.push_back(server.url(version.asset_index_path));
    for (const auto& path : version.asset_paths) urls.push_back(server.url(path));
    std::size_t curl_bytes = 0;
    const double curl_seconds = bench::plain_curl_loop(urls, curl_bytes);

    std::printf("cold install:   %7.3f s  %8.1f MB/s  %8.0f requests/s  (%zu requests, %zu connections)\n",
                cold_seconds, cold_bytes / cold_seconds / 1e6, cold_requests / cold_seconds, cold_requests,
                cold_connections);
    std::printf("plain libcurl:  %7.3f s  %8.1f MB/s  %8.0f requests/s  (%zu requests)\n", curl_seconds,
                curl_bytes / curl_seconds / 1e6, urls.size() / curl_seconds, urls.size());
    std::printf("cold speed vs plain libcurl: %.2fx (target at least 0.80x)\n", curl_seconds / cold_seconds);

    // Warm: the same cache again; the floor hashes the client and library bytes once.
    std::vector<double> warm;
    for (int i = 0; i < options.warm_runs; ++i) {
        const auto start = Clock::now();
        auto plan = install(settings);
        warm.push_back(seconds_since(start));
        if (!plan) {
            std::fprintf(stderr, "warm install failed: %s\n", plan.error().c_str());
            return 1;
        }
    }
    std::sort(warm.begin(), warm.end());
    std::vector<std::string> hashed = {testing::read_file(cold->client_jar)};
    for (const auto& path : cold->classpath) {
        if (path != cold->client_jar) hashed.push_back(testing::read_file(path));
    }
    std::size_t hashed_bytes = 0;
    for (const auto& bytes : hashed) hashed_bytes += bytes.size();
    const double floor_hash = sha1_floor(hashed);
    double manifest_request = 0;
    {
        auto client = net::build_install_http_client(settings);
        const auto start = Clock::now();
        auto response = net::http_get(*client, server.url(testing::FakeGameService::kManifestPath));
        manifest_request = seconds_since(start);
        if (!response) std::fprintf(stderr, "manifest request failed: %s\n", response.error().text.c_str());
    }
    const double floor = floor_hash + manifest_request;
    std::printf("warm install:   %7.3f s  (best of %d; median %.3f s)\n", warm.front(), options.warm_runs,
                warm[warm.size() / 2]);
    std::printf("floor:          %7.3f s  = SHA-1 of %.1f MB %.3f s + one manifest request %.4f s\n", floor,
                hashed_bytes / 1e6, floor_hash, manifest_request);
    std::printf("warm vs floor: %.2fx (target at most 1.30x)\n", warm.front() / floor);

    // Memory: a cold installation in a process of its own.
    const auto rss = measure_cold_rss(settings, temp.path() / "rss");
    const double limit_mb = 64.0 + static_cast<double>(options.client_mb * 1024 * 1024) / (1024.0 * 1024.0);
    if (rss) {
        std::printf("cold install peak RSS: %.1f MB (limit 64 MB + largest file = %.1f MB)\n", *rss / 1024.0, limit_mb);
    } else {
        std::printf("cold install peak RSS: not measured (the child failed)\n");
    }
    return 0;
}
