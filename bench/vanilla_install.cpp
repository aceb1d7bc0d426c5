// Base game installation against loopback fakes of the vendor's services, with a version of
// realistic shape generated at run time (about 60 libraries, a 25 MB client, 4,000 asset objects
// of a few hundred MB in all). Runs are interleaved and repeated; each row prints min / median /
// max, and each target compares medians with its anchor:
//   cold     the first installation into an empty cache, beside the same files fetched by a plain
//            libcurl loop over one reused connection and by a plain libcurl multi loop with 8
//            transfers in flight, both writing files (targets: at least 1.0x the one-connection
//            loop on plain loopback, at least 1.0x the 8-transfer loop with --delay-ms 2);
//   warm     ensure_vanilla_installed on a complete cache, wall and CPU time, beside the floor:
//            OpenSSL SHA-1 of the same client and library bytes in one thread and on all cores,
//            plus one manifest request (targets: wall at most 1.0x and CPU at most 1.1x the
//            one-thread floor);
//   presence the warm check of a version that is almost only asset objects, per object
//            (target at most 2 us);
//   rss      peak resident memory of a cold installation in a process of its own, beside 64 MB
//            plus the largest single file; with --sweep N also for versions of 1,000 .. N tiny
//            asset objects.
// Options: --assets N, --asset-kb N, --client-mb N, --libraries N, --library-kb N, --repeats N,
//          --delay-ms N (latency before every answer of the fakes), --sweep N.
#include <sys/resource.h>

#include <curl/curl.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "fakes/fake_game_service.hpp"
#include "game/vanilla_install.hpp"
#include "net/http_client.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using bench::Clock;
using bench::print_row;
using bench::Samples;
using bench::seconds_since;

// CPU time of the whole process (every thread), in seconds.
double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Options {
    std::size_t assets = 4000;
    std::size_t asset_kb = 60;
    std::size_t client_mb = 25;
    std::size_t libraries = 56;  // plain jars; the modern shape adds its natives libraries
    std::size_t library_kb = 500;
    int repeats = 5;
    int delay_ms = 0;
    std::size_t sweep = 0;
};

Options parse_options(int argc, char** argv) {
    Options options;
    bench::read_number_options(argc, argv, [&](const std::string& name, std::size_t value) {
        if (name == "--assets") options.assets = value;
        else if (name == "--asset-kb") options.asset_kb = value;
        else if (name == "--client-mb") options.client_mb = value;
        else if (name == "--libraries") options.libraries = value;
        else if (name == "--library-kb") options.library_kb = value;
        else if (name == "--repeats" || name == "--warm-runs") options.repeats = std::max(1, static_cast<int>(value));
        else if (name == "--delay-ms") options.delay_ms = static_cast<int>(value);
        else if (name == "--sweep") options.sweep = value;
    });
    return options;
}

// One installation as a launch makes it, with its own client; the progress reports are counted.
Result<game::LaunchPlan> install(const Settings& settings, std::string_view version, std::size_t* events = nullptr) {
    auto client = net::build_install_http_client(settings);
    if (!client) return fail(client.error());
    std::size_t count = 0;
    auto result = game::ensure_vanilla_installed(*client, settings, version,
                                                 [&count](std::string_view, std::uint64_t, std::uint64_t,
                                                          std::string_view) { ++count; });
    if (events) *events = count;
    return result;
}

// The child of the memory measurement: one cold installation, then its peak RSS in KB on stdout.
int cold_install_child(const std::string& meta, const std::string& assets, const std::string& data,
                       const std::string& version) {
    Settings settings;
    settings.gameMetaBase = meta;
    settings.gameAssetsBase = assets;
    settings.dataDir = data;
    auto plan = install(settings, version);
    if (!plan) {
        std::fprintf(stderr, "cold install failed: %s\n", plan.error().c_str());
        return 1;
    }
    std::printf("%zu\n", bench::peak_rss_kb());
    return 0;
}

// Runs this program again as the child above and reads its answer.
std::optional<std::size_t> measure_cold_rss(const Settings& settings, const fs::path& data,
                                            const std::string& version) {
    return bench::run_child_for_number({"bench_vanilla_install", "--cold-rss-child", settings.gameMetaBase,
                                        settings.gameAssetsBase, data.string(), version});
}

double sha1_one_thread(const std::vector<std::string>& files) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    const auto start = Clock::now();
    for (const auto& bytes : files) SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return seconds_since(start);
}

// The same digests with the files shared out over every core, largest first to the least loaded.
double sha1_all_cores(const std::vector<std::string>& files) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::size_t> order(files.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](auto a, auto b) { return files[a].size() > files[b].size(); });
    std::vector<std::vector<std::size_t>> shares(cores);
    std::vector<std::size_t> load(cores, 0);
    for (const auto index : order) {
        const auto least = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        shares[least].push_back(index);
        load[least] += files[index].size();
    }
    const auto start = Clock::now();
    {
        std::vector<std::jthread> workers;
        for (const auto& share : shares) {
            workers.emplace_back([&files, &share] {
                unsigned char digest[SHA_DIGEST_LENGTH];
                for (const auto index : share) {
                    SHA1(reinterpret_cast<const unsigned char*>(files[index].data()), files[index].size(), digest);
                }
            });
        }
    }
    return seconds_since(start);
}

double manifest_request_seconds(const Settings& settings, const std::string& url) {
    auto client = net::build_install_http_client(settings);
    if (!client) return 0;
    const auto start = Clock::now();
    auto response = net::http_get(*client, url);
    const double elapsed = seconds_since(start);
    if (!response) std::fprintf(stderr, "manifest request failed: %s\n", response.error().text.c_str());
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--cold-rss-child") == 0) {
        return cold_install_child(argv[2], argv[3], argv[4], argv[5]);
    }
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
    // Versions of other shapes are served by fakes of their own: generated versions share
    // library paths, which one service would serve for only one of them.
    // Almost only asset objects: its warm check is the cost of the presence checks.
    testing::FakeServer presence_server;
    testing::FakeGameService presence_game(presence_server);
    const auto& presence = presence_game.add_version({.id = "presence",
                                                      .class_path_libraries = 0,
                                                      .client_size = 1024,
                                                      .asset_objects = options.assets,
                                                      .asset_size = 200});
    // One service per size of the sweep, for the same reason.
    struct SweepStep {
        std::size_t objects;
        std::unique_ptr<testing::FakeServer> server;
        std::unique_ptr<testing::FakeGameService> game;
    };
    std::vector<SweepStep> sweep;
    for (std::size_t objects = 1000; options.sweep > 0; objects *= 2) {
        objects = std::min(objects, options.sweep);
        auto step_server = std::make_unique<testing::FakeServer>();
        auto step_game = std::make_unique<testing::FakeGameService>(*step_server);
        step_game->add_version({.id = "1.20.1",
                                .class_path_libraries = 4,
                                .client_size = 64 * 1024,
                                .asset_objects = objects,
                                .asset_size = 256});
        sweep.push_back({objects, std::move(step_server), std::move(step_game)});
        if (objects == options.sweep) break;
    }
    std::printf("generated: %zu libraries, %zu asset objects, %.1f MB for Linux in %.1f s\n",
                version.linux_libraries.size(), version.asset_names.size(), version.linux_bytes / 1e6,
                seconds_since(generating));
    const std::chrono::milliseconds delay(options.delay_ms);
    server.set_answer_delay(delay);
    presence_server.set_answer_delay(delay);
    for (auto& step : sweep) step.server->set_answer_delay(delay);
    std::printf("latency before every answer: %d ms; %d interleaved runs of each row\n\n", options.delay_ms,
                options.repeats);

    testing::TempDir temp;
    std::vector<std::string> urls = {server.url(testing::FakeGameService::kManifestPath),
                                     server.url(version.description_path), server.url(version.client_path)};
    for (const auto& path : version.library_paths) urls.push_back(server.url(path));
    urls.push_back(server.url(version.asset_index_path));
    for (const auto& path : version.asset_paths) urls.push_back(server.url(path));
    const double cold_bytes = static_cast<double>(version.linux_bytes + version.description.size());

    // Cold: the launcher and both references, one after another in each round.
    Samples cold, single, multi;
    std::size_t cold_requests = 0, cold_connections = 0, cold_events = 0, single_bytes = 0, multi_bytes = 0;
    for (int round = 0; round < options.repeats; ++round) {
        const auto data = temp.path() / fmt::format("cold-{}", round);
        const auto settings = game.settings(data);
        const auto requests_before = server.requests().size();
        const auto connections_before = server.connection_count();
        const auto start = Clock::now();
        auto plan = install(settings, "1.20.1", &cold_events);
        cold.add(seconds_since(start));
        if (!plan) {
            std::fprintf(stderr, "cold install failed: %s\n", plan.error().c_str());
            return 1;
        }
        cold_requests = server.requests().size() - requests_before;
        cold_connections = server.connection_count() - connections_before;
        if (round + 1 < options.repeats) fs::remove_all(data);

        const auto single_folder = temp.path() / "single";
        single.add(bench::plain_curl_loop(urls, single_folder, single_bytes));
        fs::remove_all(single_folder);
        const auto multi_folder = temp.path() / "multi";
        multi.add(bench::plain_curl_multi(urls, multi_folder, 8, multi_bytes));
        fs::remove_all(multi_folder);
    }
    const auto cold_extra = fmt::format("{:.1f} MB/s, {} requests, {} connections, {} events",
                                        cold_bytes / cold.median() / 1e6, cold_requests, cold_connections, cold_events);
    print_row("cold install", cold, cold_extra.c_str());
    print_row("libcurl, 1 connection", single,
              fmt::format("{:.1f} MB/s", single_bytes / single.median() / 1e6).c_str());
    print_row("libcurl multi, 8", multi, fmt::format("{:.1f} MB/s", multi_bytes / multi.median() / 1e6).c_str());
    bench::print_ratio("cold speed vs 1-connection loop:", single.median() / cold.median(),
                       "target at least 1.0x with no added latency");
    bench::print_ratio("cold speed vs 8-transfer multi loop:", multi.median() / cold.median(),
                       "target at least 1.0x with --delay-ms 2");

    // Warm: the last cold cache again, beside the floors.
    const auto warm_settings = game.settings(temp.path() / fmt::format("cold-{}", options.repeats - 1));
    auto complete = install(warm_settings, "1.20.1");
    if (!complete) {
        std::fprintf(stderr, "warm install failed: %s\n", complete.error().c_str());
        return 1;
    }
    std::vector<std::string> hashed = {testing::read_file(complete->client_jar)};
    for (const auto& path : complete->classpath) {
        if (path != complete->client_jar) hashed.push_back(testing::read_file(path));
    }
    std::size_t hashed_bytes = 0;
    for (const auto& bytes : hashed) hashed_bytes += bytes.size();
    const auto manifest_url = server.url(testing::FakeGameService::kManifestPath);

    Samples warm_wall, warm_cpu, floor_one, floor_all, floor_all_cpu;
    std::size_t warm_events = 0;
    for (int round = 0; round < options.repeats; ++round) {
        const double cpu_before = process_cpu_seconds();
        const auto start = Clock::now();
        auto plan = install(warm_settings, "1.20.1", &warm_events);
        warm_wall.add(seconds_since(start));
        warm_cpu.add(process_cpu_seconds() - cpu_before);
        if (!plan) {
            std::fprintf(stderr, "warm install failed: %s\n", plan.error().c_str());
            return 1;
        }
        const double request = manifest_request_seconds(warm_settings, manifest_url);
        floor_one.add(sha1_one_thread(hashed) + request);
        const double floor_cpu_before = process_cpu_seconds();
        floor_all.add(sha1_all_cores(hashed) + request);
        floor_all_cpu.add(process_cpu_seconds() - floor_cpu_before);
    }
    std::printf("\n");
    print_row("warm install, wall", warm_wall, fmt::format("{} events", warm_events).c_str());
    print_row("warm install, CPU", warm_cpu);
    print_row("floor, 1 thread", floor_one,
              fmt::format("SHA-1 of {:.1f} MB + one manifest request", hashed_bytes / 1e6).c_str());
    print_row("floor, all cores", floor_all, fmt::format("{} threads", std::thread::hardware_concurrency()).c_str());
    // What hashing on several threads costs in CPU time here: the launcher's warm check hashes on
    // its workers, so its CPU time is best read beside this row as well as the one-thread floor.
    print_row("floor, all cores, CPU", floor_all_cpu);
    bench::print_ratio("warm wall vs 1-thread floor:", warm_wall.median() / floor_one.median(), "target at most 1.0x");
    bench::print_ratio("warm CPU vs 1-thread floor:", warm_cpu.median() / floor_one.median(), "target at most 1.1x");
    bench::print_ratio("warm wall vs all-cores floor:", warm_wall.median() / floor_all.median(), "for reference");
    bench::print_ratio("warm CPU vs all-cores floor's CPU:", warm_cpu.median() / floor_all_cpu.median(),
                       "for reference");

    // Presence: a warm check that is nearly all asset objects.
    const auto presence_settings = presence_game.settings(temp.path() / "presence");
    if (auto first = install(presence_settings, "presence"); !first) {
        std::fprintf(stderr, "presence install failed: %s\n", first.error().c_str());
        return 1;
    }
    Samples presence_wall;
    for (int round = 0; round < options.repeats; ++round) {
        const auto start = Clock::now();
        auto plan = install(presence_settings, "presence");
        presence_wall.add(seconds_since(start));
    }
    std::printf("\n");
    print_row("warm, objects only", presence_wall, fmt::format("{} objects", presence.asset_names.size()).c_str());
    std::printf("  %-40s %6.2f us  (target at most 2 us; includes the manifest and description)\n",
                "warm check per asset object:", presence_wall.median() / presence.asset_names.size() * 1e6);

    // Memory: a cold installation in a process of its own.
    std::printf("\n");
    const double limit_mb = 64.0 + static_cast<double>(options.client_mb * 1024 * 1024) / (1024.0 * 1024.0);
    if (const auto rss = measure_cold_rss(game.settings(temp.path()), temp.path() / "rss", "1.20.1")) {
        std::printf("cold install peak RSS: %.1f MB (limit 64 MB + largest file = %.1f MB)\n", *rss / 1024.0, limit_mb);
    } else {
        std::printf("cold install peak RSS: not measured (the child failed)\n");
    }
    for (const auto& step : sweep) {
        const auto data = temp.path() / fmt::format("sweep-{}", step.objects);
        if (const auto rss = measure_cold_rss(step.game->settings(temp.path()), data, "1.20.1")) {
            std::printf("cold install peak RSS, %7zu asset objects: %.1f MB (limit 64.1 MB)\n", step.objects,
                        *rss / 1024.0);
        } else {
            std::printf("cold install peak RSS, %7zu asset objects: not measured (the child failed)\n", step.objects);
        }
        fs::remove_all(data);
    }
    return 0;
}
